#pragma once

// The arithmetic that the operators of the vector types lack.

#include <cmath>

#include "base/simd/shuffles.h"
#include "base/simd/vectors.h"

ZARN_SIMD_BEGIN

// ---- Comparisons -------------------------------------------------------------------------------

template <typename V>
inline V min(V a, V b) {
    return a < b ? a : b;
}

template <typename V>
inline V max(V a, V b) {
    return a > b ? a : b;
}

/// The result of a comparison as one bit per lane, lane 0 lowest.
inline unsigned laneBits(I32 mask) {
#if defined(__x86_64__)
    return ZARN_X86(movemask_ps)(X86Floats(mask));
#else
    return vaddvq_s32(int32x4_t(mask & I32{1, 2, 4, 8}));
#endif
}

// ---- Sums --------------------------------------------------------------------------------------

/// a + b, at most 255.
inline U8 addSaturated(U8 a, U8 b) {
#if defined(__x86_64__)
    return U8(ZARN_X86(adds_epu8)(X86Ints(a), X86Ints(b)));
#else
    return U8(vqaddq_u8(uint8x16_t(a), uint8x16_t(b)));
#endif
}

/// a - b, at least 0.
inline U8 subtractSaturated(U8 a, U8 b) {
#if defined(__x86_64__)
    return U8(ZARN_X86(subs_epu8)(X86Ints(a), X86Ints(b)));
#else
    return U8(vqsubq_u8(uint8x16_t(a), uint8x16_t(b)));
#endif
}

/// (a + b + 1) >> 1, which cannot overflow.
inline U16 average(U16 a, U16 b) {
#if defined(__x86_64__)
    return U16(ZARN_X86(avg_epu16)(X86Ints(a), X86Ints(b)));
#else
    return U16(vrhaddq_u16(uint16x8_t(a), uint16x8_t(b)));
#endif
}

/// The sums of each two neighbouring pixels of kChannels bytes, 1 or 2, one sum per channel in the
/// order of the channels: a0 b0 a1 b1 gives a0 + a1, b0 + b1.
template <int kChannels = 1>
inline U16 sumPairs(U8 bytes) {
    static_assert(kChannels == 1 || kChannels == 2);
    if constexpr (kChannels == 2) {
#if defined(__x86_64__) && !defined(ZARN_SIMD_AVX2)
        // No byte shuffle: each 32-bit lane is two pixels; add their first and their second bytes.
        const auto pixels = U32(bytes);
        const auto ones = X86Ints(U16{} + 1);
        const auto first = U32(ZARN_X86(madd_epi16)(X86Ints(pixels & 0xFF00FF), ones));
        const auto second = U32(ZARN_X86(madd_epi16)(X86Ints(pixels >> 8 & 0xFF00FF), ones));
        return U16(first | second << 16);
#else
        return sumPairs(channelsTogether(bytes, std::make_integer_sequence<int, kLanes<U8>>()));
#endif
    }
#if defined(ZARN_SIMD_AVX2)
    return U16(_mm256_maddubs_epi16(__m256i(bytes), _mm256_set1_epi8(1)));
#elif defined(__x86_64__)
    return (U16(bytes) & 0xFF) + (U16(bytes) >> 8);
#else
    return vpaddlq_u8(bytes);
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

// ---- Products that need more than 16 bits ------------------------------------------------------

/// The upper half of each product: floor(a * b / 65536). Not both may be -32768.
inline I16 mulHigh(I16 a, I16 b) {
#if defined(__x86_64__)
    return I16(ZARN_X86(mulhi_epi16)(X86Ints(a), X86Ints(b)));
#else
    return I16(vqdmulhq_s16(int16x8_t(a), int16x8_t(b))) >> 1;
#endif
}

/// (value * factor) >> 8 for values from 0 to 255 and a factor that is not negative.
inline I16 scaleBy256ths(U16 values, int16_t factor) {
#if defined(__x86_64__)
    return I16(ZARN_X86(mulhi_epu16)(X86Ints(values << 8), ZARN_X86(set1_epi16)(factor)));
#else
    return I16(vqdmulhq_n_s16(int16x8_t(values << 7), factor));
#endif
}

/// Adds all products a * b to `sums`, two to each lane. Which two differs between processors, so
/// the result is for sumLanes.
inline I32 addProducts(I32 sums, I16 a, I16 b) {
#if defined(__x86_64__)
    return sums + I32(ZARN_X86(madd_epi16)(X86Ints(a), X86Ints(b)));
#else
    return vmlal_high_s16(vmlal_s16(sums, vget_low_s16(a), vget_low_s16(b)), a, b);
#endif
}

// ---- Blends with weights in 256ths, and the way back to bytes ----------------------------------

/// floor((a * (256 - fraction) + b * fraction) / 2^kShift), for a fraction of 0 to 255 and a shift
/// of 8 to 16.
template <int kShift>
inline U16 blendWords(U16 a, U16 b, uint16_t fraction) {
#if defined(__x86_64__)
    // a + (b - a) * fraction / 256. Where b - a has wrapped, the product is `weight` too large.
    const U16 weight = U16{} + static_cast<uint16_t>(fraction << 8);
    const auto step = U16(ZARN_X86(mulhi_epu16)(X86Ints(b - a), X86Ints(weight)));
    return (a + step - (~U16(a <= b) & weight)) >> (kShift - 8);
#else
    const uint16_t rest = 256 - fraction;
    const uint32x4_t low =
        vmlal_n_u16(vmull_n_u16(vget_low_u16(a), rest), vget_low_u16(b), fraction);
    const uint32x4_t high = vmlal_high_n_u16(vmull_high_n_u16(a, rest), b, fraction);
    return vshrn_high_n_u32(vshrn_n_u32(low, kShift), high, kShift);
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
/// a byte, and below a shift of 8 the lanes must be below 2^15.
template <int kShift>
inline U8 packRounded(U16 a, U16 b) {
#if defined(__x86_64__)
    const auto shift = [](U16 lanes) {
#if defined(ZARN_SIMD_AVX2)
        if constexpr (kShift < 8) {
            // Below 2^15 a lane is also a signed one, which a rounded product shifts in one step.
            const __m256i factor = _mm256_set1_epi16(1 << (15 - kShift));
            return U16(_mm256_mulhrs_epi16(__m256i(lanes), factor));
        }
#endif
        constexpr uint16_t kHalf = 1 << (kShift - 1);
        return U16((lanes + kHalf) >> kShift);
    };
    a = shift(a);
    b = shift(b);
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

// ---- Floating point ----------------------------------------------------------------------------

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

ZARN_SIMD_END
