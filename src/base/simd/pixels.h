#pragma once

// Separate channels stored side by side, as pixels.

#include "base/simd/shuffles.h"
#include "base/simd/vectors.h"

ZARN_SIMD_BEGIN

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

ZARN_SIMD_END
