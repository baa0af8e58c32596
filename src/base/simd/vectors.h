#pragma once

// The vector types of each instruction set, and their ways to and from memory.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

#if defined(ZARN_SIMD_AVX2)
constexpr int kVectorBytes = 32;
/// An x86 operation that SSE2 and AVX2 both have, and the integer and float vectors that it takes.
#define ZARN_X86(operation) _mm256_##operation
using X86Ints = __m256i;
using X86Floats = __m256;
#elif defined(__x86_64__)
constexpr int kVectorBytes = 16;
#define ZARN_X86(operation) _mm_##operation
using X86Ints = __m128i;
using X86Floats = __m128;
#else
constexpr int kVectorBytes = 16;
#endif

/// Lanes change places cheaply only inside a group of 16 bytes. An AVX2 vector has two groups.
constexpr int kGroupBytes = 16;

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

// ---- 16-bit lanes; kCount is 8 or all of them, and the lanes after it load as 0 ----------------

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
inline void storeFirst(void* to, U16 lanes) {
    std::memcpy(to, &lanes, kCount * sizeof(uint16_t));
}

/// One byte to a lane.
template <int kCount = kLanes<U16>>
inline U16 loadWidened(const uint8_t* from) {
#if defined(ZARN_SIMD_AVX2)
    return U16(
        _mm256_cvtepu8_epi16(kCount < kLanes<U16> ? _mm_loadu_si64(from) : load<__m128i>(from)));
#elif defined(__x86_64__)
    return U16(_mm_unpacklo_epi8(_mm_loadu_si64(from), _mm_setzero_si128()));
#else
    return U16(vmovl_u8(vld1_u8(from)));
#endif
}

/// Each byte times kFactor, one to a lane: the kVectorBytes bytes from `from` on, as four vectors
/// in turn. The factor must be below 256.
template <uint8_t kFactor>
inline std::array<I32, 4> loadWidenedFourfold(const uint8_t* from) {
#if defined(ZARN_SIMD_AVX2)
    // Widening across the two groups of a vector is a shuffle of its own; from memory it is free.
    const auto quarter = [=](int i) {
        return I32(_mm256_cvtepu8_epi32(_mm_loadu_si64(from + i * kLanes<I32>))) * kFactor;
    };
    return {quarter(0), quarter(1), quarter(2), quarter(3)};
#elif defined(__x86_64__)
    // Multiplied while the lanes are 16 bits wide, so twice as many at once. A byte in the upper
    // half of a lane is 256 times itself, and the upper half of its product with 256 times the
    // factor is the product sought. A plain product by a constant would become shifts and sums,
    // which take longer here.
    const __m128i bytes = load<__m128i>(from);
    const __m128i zero = _mm_setzero_si128();
    const __m128i factor = _mm_set1_epi16(static_cast<int16_t>(kFactor << 8));
    const __m128i low = _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, bytes), factor);
    const __m128i high = _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, bytes), factor);
    return {I32(_mm_unpacklo_epi16(low, zero)), I32(_mm_unpackhi_epi16(low, zero)),
            I32(_mm_unpacklo_epi16(high, zero)), I32(_mm_unpackhi_epi16(high, zero))};
#else
    // A widening product, also twice as many at once.
    const uint8x16_t bytes = vld1q_u8(from);
    const uint16x8_t low = vmull_u8(vget_low_u8(bytes), vdup_n_u8(kFactor));
    const uint16x8_t high = vmull_high_u8(bytes, vdupq_n_u8(kFactor));
    return {I32(vmovl_u16(vget_low_u16(low))), I32(vmovl_high_u16(low)),
            I32(vmovl_u16(vget_low_u16(high))), I32(vmovl_high_u16(high))};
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

ZARN_SIMD_END
