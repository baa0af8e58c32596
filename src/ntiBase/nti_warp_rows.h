#pragma once

// The row kernels of the perspective warp. They fill pieces of destination rows, along each of
// which the sampling position moves on a straight line. `dst` is always the whole plane.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "base/dispatch.h"
#include "base/rows.h"

namespace zarn {

using ChromaPair = std::array<uint8_t, 2>;
using Pixel4x16 = std::array<uint16_t, 4>;

/// No piece is longer than the largest block.
constexpr int kMaxWarpPiece = 1024;

/// Columns [xStart, xEnd) of destination row y. Pixel x shows the source at
/// (x + dx + (x - xStart) ddx, y + dy + (x - xStart) ddy).
struct WarpPiece {
    int y, xStart, xEnd;
    float dx, dy, ddx, ddy;

    int count() const { return xEnd - xStart; }
    float dxAt(int offset) const { return dx + static_cast<float>(offset) * ddx; }
    float dyAt(int offset) const { return dy + static_cast<float>(offset) * ddy; }
};

/// A plane of the source, or of a copy of the source from (originX, originY) on.
template <typename Pixel>
struct WarpPlane {
    Rows<const Pixel> rows;
    int originX = 0;
    int originY = 0;

    /// The pixel at a position of the source. Rounding can carry a position on the plane's edge
    /// just beyond it, where the edge pixel stands in.
    const Pixel& at(int x, int y) const {
        return rows.row(std::clamp(
            y - originY, 0, rows.height() - 1))[std::clamp(x - originX, 0, rows.width() - 1)];
    }
};

struct WarpPlanesNV {
    WarpPlane<uint8_t> luma;
    WarpPlane<ChromaPair> chroma;

    /// The pair for a luma position; an odd column takes the pair on its right.
    const ChromaPair& chromaAt(int x, int y) const { return chroma.at((x + 1) >> 1, y >> 1); }
};

using WarpPieces = std::span<const WarpPiece>;

/// Bilinear luma.
ZARN_SIMD_DECLARE(void nti_warpRowY(const WarpPlane<uint8_t>& src, Rows<uint8_t> dst,
                                    WarpPieces pieces));

/// The same; an odd row also gets the chroma pairs that begin within its piece, not interpolated.
ZARN_SIMD_DECLARE(void nti_warpRowNV(const WarpPlanesNV& src, Rows<uint8_t> dst,
                                     Rows<ChromaPair> dstChroma, WarpPieces pieces));

/// Four channels: bilinear when `flag` is 0, else bicubic.
ZARN_SIMD_DECLARE(void nti_warpRowC4(const WarpPlane<Pixel4x16>& src, Rows<Pixel4x16> dst,
                                     WarpPieces pieces, uint32_t flag));

}  // namespace zarn
