#pragma once

// Lanes that change places, in a fixed order or by a table.

#include <utility>

#include "base/simd/vectors.h"

ZARN_SIMD_BEGIN

// ---- Fixed orders ------------------------------------------------------------------------------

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

/// Of each two pixels of two bytes, the first bytes and then the second: a0 b0 a1 b1 becomes
/// a0 a1 b0 b1.
template <int... kLane>
inline U8 channelsTogether(U8 bytes, std::integer_sequence<int, kLane...> /*lanes*/) {
    constexpr auto kFrom = [](int lane) {
        const int inQuad = lane % 4;
        return lane - inQuad + (inQuad == 1 || inQuad == 2 ? 3 - inQuad : inQuad);
    };
    return __builtin_shufflevector(bytes, bytes, kFrom(kLane)...);
}

// ---- Tables ------------------------------------------------------------------------------------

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

ZARN_SIMD_END
