#pragma once

#include <array>
#include <utility>

#include "base/dispatch.h"
#include "base/rows.h"

namespace zarn {

/// dst = `convert(src)`, element by element over the size of `src`, also in place.
template <typename From, typename To, typename Convert>
void transformRows(Rows<From> src, Rows<To> dst, Convert convert) {
    vectorised([=] {
        for (int y = 0; y < src.height(); ++y) {
            std::transform(src.row(y), src.row(y) + std::max(src.width(), 0), dst.row(y), convert);
        }
    });
}

/// The smallest and the largest value of a map that is not empty.
inline std::pair<int, int> leastAndMost(Rows<const uint16_t> map) {
    return vectorised([=] {
        uint16_t least = UINT16_MAX;
        uint16_t most = 0;
        for (int y = 0; y < map.height(); ++y) {
            for (const uint16_t value : map[y]) {
                least = std::min(least, value);
                most = std::max(most, value);
            }
        }
        return std::pair<int, int>{least, most};
    });
}

using ByteMap = std::array<uint8_t, 256>;

/// Replaces every byte by its entry in `map`.
ZARN_SIMD_DECLARE(void mapBytes(Rows<uint8_t> rows, const ByteMap& map));

/// Each byte as a float from 0 to 1, the exact quotient byte / 255, over the size of `bytes`.
ZARN_SIMD_DECLARE(void toUnitFloats(Rows<const uint8_t> bytes, Rows<float> units));

/// Makes four-byte pixels of the three-byte ones of `colours` and the bytes of `fourth`, which
/// gives the size.
ZARN_SIMD_DECLARE(void appendChannel(Rows<const uint8_t> colours, Rows<const uint8_t> fourth,
                                     Rows<uint8_t> dst));

}  // namespace zarn
