#pragma once

// Vectors for the loops that the compiler does not vectorise well by itself, and the only place
// for intrinsics.
//
// Such a loop is written once, in a file *.simd.cpp, between ZARN_SIMD_BEGIN and ZARN_SIMD_END and
// after all includes. The build compiles the file once per instruction set, into zarn::baseline and
// zarn::avx2; base/dispatch.h declares and picks the forms. Only the code between the two macros is
// compiled for AVX2, so no shared inline function can end up with instructions that a processor
// lacks.

#include <cstdint>
#include <cstring>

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
