#pragma once

// Vectors for the loops that the compiler does not vectorise well by itself, and the only place
// for intrinsics.
//
// Such a loop is written once, in a file *.simd.cpp, between ZARN_SIMD_BEGIN and ZARN_SIMD_END and
// after all includes. The build compiles the file once per instruction set, into zarn::baseline and
// zarn::avx2; base/dispatch.h declares and picks the forms. Only the code between the two macros is
// compiled for AVX2, so no shared inline function can end up with instructions that a processor
// lacks.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/dispatch.h"

#ifdef __x86_64__
#include <immintrin.h>
#else
#include <arm_neon.h>
#endif

// clang-format off
#if !defined(ZARN_SIMD_AVX2)
#define ZARN_SIMD_BEGIN namespace zarn::baseline {
#define ZARN_SIMD_END }
#elif defined(__clang__)
#define ZARN_SIMD_BEGIN \
    _Pragma("clang attribute push(__attribute__((target(\"avx2,fma\"))), apply_to = function)") \
    namespace zarn::avx2 {
#define ZARN_SIMD_END } _Pragma("clang attribute pop")
#else
#define ZARN_SIMD_BEGIN \
    _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,fma\")") namespace zarn::avx2 {
#define ZARN_SIMD_END } _Pragma("GCC pop_options")
#endif
// clang-format on

ZARN_SIMD_BEGIN

#ifdef ZARN_SIMD_AVX2
constexpr int kVectorBytes = 32;
#else
constexpr int kVectorBytes = 16;
#endif

using U8 [[gnu::vector_size(kVectorBytes)]] = uint8_t;
using I8 [[gnu::vector_size(kVectorBytes)]] = int8_t;
using U16 [[gnu::vector_size(kVectorBytes)]] = uint16_t;
using I16 [[gnu::vector_size(kVectorBytes)]] = int16_t;
using U32 [[gnu::vector_size(kVectorBytes)]] = uint32_t;
using I32 [[gnu::vector_size(kVectorBytes)]] = int32_t;
using F32 [[gnu::vector_size(kVectorBytes)]] = float;

template <typename V>
constexpr int kLanes = sizeof(V) / sizeof(V{}[0]);

// ---- Memory; no address need be aligned --------------------------------------------------------

template <typename V>
inline V load(const void* from) {
    V vector;
    std::memcpy(&vector, from, sizeof vector);
    return vector;
}

template <typename V>
inline void store(void* to, V vector) {
    std::memcpy(to, &vector, sizeof vector);
}

// ---- Lane by lane ------------------------------------------------------------------------------

template <typename V>
inline V min(V a, V b) {
    return a < b ? a : b;
}

template <typename V>
inline V max(V a, V b) {
    return a > b ? a : b;
}

/// (a + b + 1) >> 1, which cannot overflow.
inline U16 average(U16 a, U16 b) {
#if defined(ZARN_SIMD_AVX2)
    return U16(_mm256_avg_epu16(__m256i(a), __m256i(b)));
#elif defined(__x86_64__)
    return U16(_mm_avg_epu16(__m128i(a), __m128i(b)));
#else
    return U16(vrhaddq_u16(uint16x8_t(a), uint16x8_t(b)));
#endif
}

// ---- Bytes in 16-bit lanes ---------------------------------------------------------------------

/// Half a vector of bytes, one to a lane.
inline U16 loadWidened(const uint8_t* from) {
#if defined(ZARN_SIMD_AVX2)
    return U16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from))));
#elif defined(__x86_64__)
    return U16(_mm_unpacklo_epi8(_mm_loadu_si64(from), _mm_setzero_si128()));
#else
    return U16(vmovl_u8(vld1_u8(from)));
#endif
}

/// Stores each lane as a byte, saturated to 0..255.
inline void storeNarrowed(uint8_t* to, I16 lanes) {
#if defined(ZARN_SIMD_AVX2)
    store(to, _mm_packus_epi16(_mm256_castsi256_si128(__m256i(lanes)),
                               _mm256_extracti128_si256(__m256i(lanes), 1)));
#elif defined(__x86_64__)
    _mm_storeu_si64(to, _mm_packus_epi16(__m128i(lanes), __m128i(lanes)));
#else
    vst1_u8(to, vqmovun_s16(int16x8_t(lanes)));
#endif
}

/// The upper half of each product: floor(a * b / 65536). Not both may be -32768.
inline I16 mulHigh(I16 a, I16 b) {
#if defined(ZARN_SIMD_AVX2)
    return I16(_mm256_mulhi_epi16(__m256i(a), __m256i(b)));
#elif defined(__x86_64__)
    return I16(_mm_mulhi_epi16(__m128i(a), __m128i(b)));
#else
    return I16(vqdmulhq_s16(int16x8_t(a), int16x8_t(b))) >> 1;
#endif
}

// ---- Narrow rows: kCount is 8 or all of the 16-bit lanes, and the lanes after it load as 0 ------

template <int kCount>
inline U16 loadFirst(const void* from) {
#if defined(ZARN_SIMD_AVX2)
    if constexpr (kCount < kLanes<U16>) {
        return U16(_mm256_zextsi128_si256(load<__m128i>(from)));
    }
#endif
    return load<U16>(from);
}

template <int kCount>
inline U16 loadFirstWidened(const uint8_t* from) {
#if defined(ZARN_SIMD_AVX2)
    if constexpr (kCount < kLanes<U16>) {
        return U16(_mm256_cvtepu8_epi16(_mm_loadu_si64(from)));
    }
#endif
    return loadWidened(from);
}

template <int kCount>
inline void storeFirst(void* to, U16 lanes) {
    std::memcpy(to, &lanes, kCount * sizeof(uint16_t));
}

// ---- Products that need more than 16 bits ------------------------------------------------------

/// floor((a * (256 - fraction) + b * fraction) / 2^kShift), for a fraction of 0 to 255 and a shift
/// of 8 to 16.
template <int kShift>
inline U16 blendWords(U16 a, U16 b, uint16_t fraction) {
#if defined(__x86_64__)
    // a + (b - a) * fraction / 256. Where b - a has wrapped, the product is `weight` too large.
    const U16 weight = U16{} + static_cast<uint16_t>(fraction << 8);
#if defined(ZARN_SIMD_AVX2)
    const auto step = U16(_mm256_mulhi_epu16(__m256i(b - a), __m256i(weight)));
#else
    const auto step = U16(_mm_mulhi_epu16(__m128i(b - a), __m128i(weight)));
#endif
    return (a + step - (~U16(a <= b) & weight)) >> (kShift - 8);
#else
    const uint16_t rest = 256 - fraction;
    const uint32x4_t low =
        vmlal_n_u16(vmull_n_u16(vget_low_u16(a), rest), vget_low_u16(b), fraction);
    const uint32x4_t high = vmlal_high_n_u16(vmull_high_n_u16(a, rest), b, fraction);
    return vshrn_high_n_u32(vshrn_n_u32(low, kShift), high, kShift);
#endif
}

/// Adds all products a * b to `sums`, two to each lane. Which two differs between processors, so
/// the result is for sumLanes.
inline I32 addProducts(I32 sums, I16 a, I16 b) {
#if defined(ZARN_SIMD_AVX2)
    return sums + I32(_mm256_madd_epi16(__m256i(a), __m256i(b)));
#elif defined(__x86_64__)
    return sums + I32(_mm_madd_epi16(__m128i(a), __m128i(b)));
#else
    return vmlal_high_s16(vmlal_s16(sums, vget_low_s16(a), vget_low_s16(b)), a, b);
#endif
}

inline int32_t sumLanes(I32 lanes) {
#if defined(__x86_64__)
#if defined(ZARN_SIMD_AVX2)
    auto sums = __builtin_shufflevector(lanes, lanes, 0, 1, 2, 3) +
                __builtin_shufflevector(lanes, lanes, 4, 5, 6, 7);
#else
    I32 sums = lanes;
#endif
    sums += __builtin_shufflevector(sums, sums, 2, 3, 0, 1);
    return sums[0] + sums[1];
#else
    return vaddvq_s32(lanes);
#endif
}

// ---- The order of lanes ------------------------------------------------------------------------

/// Lanes change places cheaply only inside a group of 16 bytes. An AVX2 vector has two groups.
constexpr int kGroupBytes = 16;

/// The first group from one address and the second, where there is one, from `distance` bytes on.
template <typename V>
inline V loadGroups(const void* from, [[maybe_unused]] ptrdiff_t distance) {
#if defined(ZARN_SIMD_AVX2)
    const __m128i second = load<__m128i>(static_cast<const uint8_t*>(from) + distance);
    return V(_mm256_set_m128i(second, load<__m128i>(from)));
#else
    return load<V>(from);
#endif
}

template <int kHalf, typename V, int... kLane>
inline V zipHalves(V a, V b, std::integer_sequence<int, kLane...> /*lanes*/) {
    constexpr int kGroup = kGroupBytes / sizeof(a[0]);
    return __builtin_shufflevector(a, b,
                                   (kLane / kGroup * kGroup + kHalf * kGroup / 2 +
                                    kLane % kGroup / 2 + kLane % 2 * kLanes<V>)...);
}

/// In each group, the lower half of the lanes of both in turn: a[0], b[0], a[1], b[1] and so on.
template <typename V>
inline V zipLow(V a, V b) {
    return zipHalves<0>(a, b, std::make_integer_sequence<int, kLanes<V>>());
}

/// The same with the upper half.
template <typename V>
inline V zipHigh(V a, V b) {
    return zipHalves<1>(a, b, std::make_integer_sequence<int, kLanes<V>>());
}

template <typename V, int... kLane>
inline V reverseLanes(V vector, std::integer_sequence<int, kLane...> /*lanes*/) {
    return __builtin_shufflevector(vector, vector, (kLanes<V> - 1 - kLane)...);
}

/// All lanes in the opposite order, for lanes of one or two bytes.
template <typename V>
inline V reverse(V vector) {
#if defined(__x86_64__) && !defined(ZARN_SIMD_AVX2)
    const __m128i halves = _mm_shufflehi_epi16(_mm_shufflelo_epi16(__m128i(vector), 0x1B), 0x1B);
    const auto words = U16(_mm_shuffle_epi32(halves, 0x4E));
    return V(sizeof(vector[0]) == 1 ? words << 8 | words >> 8 : words);
#else
    return reverseLanes(vector, std::make_integer_sequence<int, kLanes<V>>());
#endif
}

// ---- Resampling --------------------------------------------------------------------------------

/// Each group of the result takes its bytes, by `indices`, from a window of kWindowGroups groups,
/// at most 8. The window of group g starts at row[starts[g]].
template <int kWindowGroups>
inline U8 lookUp(const uint8_t* row, const int32_t* starts, U8 indices) {
    const uint8_t* window = row + starts[0];
#if defined(ZARN_SIMD_AVX2)
    // A shuffle sees only the low four bits of an index; the others choose among the shuffles.
    const auto shuffled = [=](int first) {
        const auto groups = loadGroups<__m256i>(window + first, ptrdiff_t{starts[1]} - starts[0]);
        return _mm256_shuffle_epi8(groups, __m256i(indices));
    };
    __m256i picked = shuffled(0);
    for (int first = kGroupBytes; first < kWindowGroups * kGroupBytes; first += kGroupBytes) {
        const auto beyond = __m256i(I8(indices) > static_cast<int8_t>(first - 1));
        picked = _mm256_blendv_epi8(picked, shuffled(first), beyond);
    }
    return U8(picked);
#elif defined(__x86_64__)
    // No shuffle, and no way into a vector for a single byte: go by pairs.
    const auto pair = [=](int i) {
        return static_cast<uint16_t>(window[indices[i]] | window[indices[i + 1]] << 8);
    };
    return U8(U16{pair(0), pair(2), pair(4), pair(6), pair(8), pair(10), pair(12), pair(14)});
#else
    if constexpr (kWindowGroups == 1) {
        return vqtbl1q_u8(vld1q_u8(window), indices);
    } else if constexpr (kWindowGroups == 2) {
        return vqtbl2q_u8(vld1q_u8_x2(window), indices);
    } else if constexpr (kWindowGroups == 3) {
        return vqtbl3q_u8(vld1q_u8_x3(window), indices);
    } else if constexpr (kWindowGroups == 4) {
        return vqtbl4q_u8(vld1q_u8_x4(window), indices);
    } else {  // an index beyond a table gives 0
        constexpr uint8_t kTableBytes = 4 * kGroupBytes;
        return lookUp<4>(row, starts, indices) |
               lookUp<kWindowGroups - 4>(row + kTableBytes, starts, indices - kTableBytes);
    }
#endif
}

/// The sum of each two neighbouring bytes.
inline U16 sumPairs(U8 bytes) {
#if defined(ZARN_SIMD_AVX2)
    return U16(_mm256_maddubs_epi16(__m256i(bytes), _mm256_set1_epi8(1)));
#elif defined(__x86_64__)
    return (U16(bytes) & 0xFF) + (U16(bytes) >> 8);
#else
    return vpaddlq_u8(bytes);
#endif
}

/// The weighted sum of each two neighbouring lanes. Their two weights must add up to 256.
inline U16 blendPairs(U8 values, U8 weights) {
#if defined(ZARN_SIMD_AVX2)
    // One factor must be signed: 128 less in both values is 32768 less in the sum.
    return U16(_mm256_maddubs_epi16(__m256i(weights), __m256i(values ^ 0x80))) ^ 0x8000;
#elif defined(__x86_64__)
    return (U16(values) & 0xFF) * (U16(weights) & 0xFF) + (U16(values) >> 8) * (U16(weights) >> 8);
#else
    return vpaddq_u16(vmull_u8(vget_low_u8(values), vget_low_u8(weights)),
                      vmull_high_u8(values, weights));
#endif
}

inline U32 blendPairs(U16 values, U16 weights) {
#if defined(__x86_64__)
    return U32(addProducts(I32{} + 0x8000 * 256, I16(values ^ 0x8000), I16(weights)));
#else
    return vpaddq_u32(vmull_u16(vget_low_u16(values), vget_low_u16(weights)),
                      vmull_high_u16(values, weights));
#endif
}

/// The lanes of `a`, then those of `b`, over 2^kShift with halves rounded up. The results must fit
/// a byte.
template <int kShift>
inline U8 packRounded(U16 a, U16 b) {
#if defined(__x86_64__)
    constexpr uint16_t kHalf = 1 << (kShift - 1);
    a = (a + kHalf) >> kShift;
    b = (b + kHalf) >> kShift;
#if defined(ZARN_SIMD_AVX2)
    const __m256i groups = _mm256_packus_epi16(__m256i(a), __m256i(b));
    return U8(_mm256_permute4x64_epi64(groups, 0xD8));
#else
    return U8(_mm_packus_epi16(__m128i(a), __m128i(b)));
#endif
#else
    return vrshrn_high_n_u16(vrshrn_n_u16(a, kShift), b, kShift);
#endif
}

// ---- Bytes as colours --------------------------------------------------------------------------

/// a + b, at most 255.
inline U8 addSaturated(U8 a, U8 b) {
#if defined(ZARN_SIMD_AVX2)
    return U8(_mm256_adds_epu8(__m256i(a), __m256i(b)));
#elif defined(__x86_64__)
    return U8(_mm_adds_epu8(__m128i(a), __m128i(b)));
#else
    return U8(vqaddq_u8(uint8x16_t(a), uint8x16_t(b)));
#endif
}

/// a - b, at least 0.
inline U8 subtractSaturated(U8 a, U8 b) {
#if defined(ZARN_SIMD_AVX2)
    return U8(_mm256_subs_epu8(__m256i(a), __m256i(b)));
#elif defined(__x86_64__)
    return U8(_mm_subs_epu8(__m128i(a), __m128i(b)));
#else
    return U8(vqsubq_u8(uint8x16_t(a), uint8x16_t(b)));
#endif
}

/// (value * factor) >> 8 for values from 0 to 255 and a factor that is not negative.
inline I16 scaleBy256ths(U16 values, int16_t factor) {
#if defined(ZARN_SIMD_AVX2)
    return I16(_mm256_mulhi_epu16(__m256i(values << 8), _mm256_set1_epi16(factor)));
#elif defined(__x86_64__)
    return I16(_mm_mulhi_epu16(__m128i(values << 8), _mm_set1_epi16(factor)));
#else
    return I16(vqdmulhq_n_s16(int16x8_t(values << 7), factor));
#endif
}

/// Stores three-byte pixels: a[0], b[0], c[0], a[1] and so on.
inline void storePixels(uint8_t* to, U8 a, U8 b, U8 c) {
#if defined(ZARN_SIMD_AVX2)
    // Sixteen pixels fill three groups of 16 bytes. Each channel is shuffled so that every byte has
    // the place that it needs in its group; the groups then take every third byte of each.
    const __m256i first =
        _mm256_shuffle_epi8(__m256i(a), _mm256_broadcastsi128_si256(_mm_setr_epi8(
                                            0, 11, 6, 1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15, 10, 5)));
    const __m256i second =
        _mm256_shuffle_epi8(__m256i(b), _mm256_broadcastsi128_si256(_mm_setr_epi8(
                                            5, 0, 11, 6, 1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15, 10)));
    const __m256i third =
        _mm256_shuffle_epi8(__m256i(c), _mm256_broadcastsi128_si256(_mm_setr_epi8(
                                            10, 5, 0, 11, 6, 1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15)));
    const __m256i at1 = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0));
    const __m256i at2 = _mm256_slli_si256(at1, 1);
    const __m256i group0 = _mm256_blendv_epi8(_mm256_blendv_epi8(first, second, at1), third, at2);
    const __m256i group1 = _mm256_blendv_epi8(_mm256_blendv_epi8(second, third, at1), first, at2);
    const __m256i group2 = _mm256_blendv_epi8(_mm256_blendv_epi8(third, first, at1), second, at2);
    store(to, _mm256_permute2x128_si256(group0, group1, 0x20));
    store(to + 32, _mm256_blend_epi32(group2, group0, 0xF0));
    store(to + 64, _mm256_permute2x128_si256(group1, group2, 0x31));
#elif defined(__x86_64__)
    // Without a byte shuffle: widen to four-byte pixels, then close the gaps with shifts.
    const auto closeGaps = [](U16 fourPixels) {
        const __m128i even = __m128i(fourPixels) & 0xFFFFFF;
        const __m128i pairs = even | _mm_srli_epi64(__m128i(fourPixels) ^ even, 8);
        return _mm_move_epi64(pairs) | _mm_slli_si128(_mm_srli_si128(pairs, 8), 6);
    };
    const __m128i p0 = closeGaps(zipLow(U16(zipLow(a, b)), U16(zipLow(c, U8{}))));
    const __m128i p1 = closeGaps(zipHigh(U16(zipLow(a, b)), U16(zipLow(c, U8{}))));
    const __m128i p2 = closeGaps(zipLow(U16(zipHigh(a, b)), U16(zipHigh(c, U8{}))));
    const __m128i p3 = closeGaps(zipHigh(U16(zipHigh(a, b)), U16(zipHigh(c, U8{}))));
    store(to, p0 | _mm_slli_si128(p1, 12));
    store(to + 16, _mm_srli_si128(p1, 4) | _mm_slli_si128(p2, 8));
    store(to + 32, _mm_srli_si128(p2, 8) | _mm_slli_si128(p3, 4));
#else
    vst3q_u8(to, uint8x16x3_t{{uint8x16_t(a), uint8x16_t(b), uint8x16_t(c)}});
#endif
}

/// Stores four-byte pixels: a vector's worth of three-byte ones, each followed by a byte of `last`.
inline void storeExtendedPixels(uint8_t* to, const uint8_t* pixels, const uint8_t* last) {
#if defined(ZARN_SIMD_AVX2)
    // The second group is loaded from four bytes before its pixels, so that it ends with them.
    const __m256i spread =
        _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                         4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    for (int i = 0; i < kVectorBytes; i += 8) {
        const __m256i colours = _mm256_shuffle_epi8(loadGroups<__m256i>(pixels + 3 * i, 8), spread);
        store(to + 4 * i, U32(colours) | U32(_mm256_cvtepu8_epi32(_mm_loadu_si64(last + i))) << 24);
    }
#elif defined(__x86_64__)
    for (int i = 0; i < kVectorBytes; i += 4) {
        const uint8_t* at = pixels + 3 * i;
        const U32 colours = {load<uint32_t>(at), load<uint32_t>(at + 3), load<uint32_t>(at + 6),
                             load<uint32_t>(at + 8) >> 8};
        const U16 tops = U16(zipLow(U8{}, U8(_mm_cvtsi32_si128(load<int>(last + i)))));
        store(to + 4 * i, (colours & 0xFFFFFF) | U32(zipLow(U16{}, tops)));
    }
#else
    const uint8x16x3_t colours = vld3q_u8(pixels);
    vst4q_u8(to, uint8x16x4_t{{colours.val[0], colours.val[1], colours.val[2], vld1q_u8(last)}});
#endif
}

/// Replaces `count` bytes, a whole number of vectors, by their entries in a table of 256.
inline void lookUpBytes(uint8_t* bytes, int count, const uint8_t* table) {
#if defined(ZARN_SIMD_AVX2)
    // A shuffle looks up sixteen entries, and gives 0 for a negative index. With the index lowered
    // by 16 at each step, a byte meets all slices up to its own. Each slice is kept as its XOR
    // with the one before, so those before the byte's own cancel out.
    U8 slices[16];
    for (int i = 0; i < 16; ++i) {
        const U8 before = i % 8 == 0 ? U8{} : loadGroups<U8>(table + 16 * (i - 1), 0);
        slices[i] = loadGroups<U8>(table + 16 * i, 0) ^ before;
    }
    for (int x = 0; x < count; x += kVectorBytes) {
        const U8 keys = load<U8>(bytes + x);
        U8 index = keys & 0x7F;
        U8 lower{};
        U8 upper{};
        for (int i = 0; i < 8; ++i, index -= 16) {
            lower ^= U8(_mm256_shuffle_epi8(__m256i(slices[i]), __m256i(index)));
            upper ^= U8(_mm256_shuffle_epi8(__m256i(slices[i + 8]), __m256i(index)));
        }
        store(bytes + x, I8(keys) < 0 ? upper : lower);
    }
#elif defined(__x86_64__)
    for (int x = 0; x < count; ++x) {
        bytes[x] = table[bytes[x]];
    }
#else
    const uint8x16x4_t first = vld1q_u8_x4(table);
    const uint8x16x4_t second = vld1q_u8_x4(table + 64);
    const uint8x16x4_t third = vld1q_u8_x4(table + 128);
    const uint8x16x4_t fourth = vld1q_u8_x4(table + 192);
    for (int x = 0; x < count; x += kVectorBytes) {
        const uint8x16_t keys = vld1q_u8(bytes + x);  // an index beyond a quarter gives 0
        vst1q_u8(bytes + x, vqtbl4q_u8(first, keys) | vqtbl4q_u8(second, keys ^ 64) |
                                vqtbl4q_u8(third, keys ^ 128) | vqtbl4q_u8(fourth, keys ^ 192));
    }
#endif
}

// ---- Floating point and masks ------------------------------------------------------------------

/// Toward zero, for values that an int holds.
inline I32 toInt(F32 values) {
    return __builtin_convertvector(values, I32);
}

inline F32 toFloat(I32 values) {
    return __builtin_convertvector(values, F32);
}

/// For values that an int holds.
inline F32 floor(F32 values) {
#if defined(ZARN_SIMD_AVX2)
    return F32(_mm256_floor_ps(__m256(values)));
#elif defined(__x86_64__)
    const F32 truncated = toFloat(toInt(values));
    return truncated > values ? truncated - 1 : truncated;
#else
    return F32(vrndmq_f32(float32x4_t(values)));
#endif
}

/// a * b + c with one rounding.
inline F32 fma(F32 a, F32 b, F32 c) {
#if defined(ZARN_SIMD_AVX2)
    return F32(_mm256_fmadd_ps(__m256(a), __m256(b), __m256(c)));
#elif defined(__x86_64__)
    return F32{std::fma(a[0], b[0], c[0]), std::fma(a[1], b[1], c[1]), std::fma(a[2], b[2], c[2]),
               std::fma(a[3], b[3], c[3])};
#else
    return F32(vfmaq_f32(float32x4_t(c), float32x4_t(a), float32x4_t(b)));
#endif
}

/// The result of a comparison as one bit per lane, lane 0 lowest.
inline unsigned laneBits(I32 mask) {
#if defined(ZARN_SIMD_AVX2)
    return _mm256_movemask_ps(__m256(mask));
#elif defined(__x86_64__)
    return _mm_movemask_ps(__m128(mask));
#else
    return vaddvq_s32(int32x4_t(mask & I32{1, 2, 4, 8}));
#endif
}

// ---- The walk over a row -----------------------------------------------------------------------

/// Covers [0, count) with `block(x)`, which handles `kStep` items from x on. The last block is
/// moved back to end at `count`, so it must be harmless to do an item twice. A row shorter than one
/// block goes through `item(x)`.
template <int kStep, typename Block, typename Item>
inline void forEachBlock(int count, Block block, Item item) {
    if (count < kStep) {
        for (int x = 0; x < count; ++x) {
            item(x);
        }
        return;
    }
    for (int x = 0; x < count - kStep; x += kStep) {
        block(x);
    }
    block(count - kStep);
}

ZARN_SIMD_END
