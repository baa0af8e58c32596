/*
 * Works out where destination blocks come from in the source and which part of each can be
 * written. InverseHomography takes destination points to the source; nti_getWarpMargin applies it
 * to the corners of the whole block-aligned destination, and marginAround turns such a box into a
 * border width. For a single block, nti_mapBlockCorners yields corner displacements and a source
 * box, and nti_clipBlock then uses those displacements with the margin to choose the writable
 * part. Coordinates saturate when they become integers, so a far-off projection does not overflow.
 */
#include "imgproc/nti_warp_geometry.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/numeric.h"

namespace zarn {
namespace {

/// How many pixels of a block's edge, whose source runs from `from` to `to`, lie before -margin.
int skipAlong(float from, float to, float margin, int blockSize) {
    if (from >= -margin) {
        return 0;
    }
    const float length = to - from;
    // Needs to > from. Adding length - 1 counts a partly covered pixel as skipped: from -12, to 4,
    // margin 8 and size 16 give (15 + 64) / 16, just under 5, before conversion.
    return saturate<int>(((length - 1) - (from + margin) * blockSize) / length);
}

}  // namespace

// The missing division cancels in project, where numerator and denominator carry the same factor.
// A shift by 5 in x gives mA[2] = -5, so destination x 12 comes from 7.
InverseHomography::InverseHomography(const double* m)
    : mA{m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
         m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
         m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]} {}

int64_t marginAround(const WarpBox& box, int64_t width, int64_t height) {
    // The minima are widened before negation, since -INT_MIN does not fit an int. The floor of -2
    // yields margin 0; an overhang of 0 yields 2, and 5 yields 8.
    const int64_t overhang = std::max<int64_t>(
        {-int64_t{box.minX}, box.maxX - width, -int64_t{box.minY}, box.maxY - height, -2});
    return (overhang + 3) & ~int64_t{1};
}

WarpBox nti_getWarpMargin(const InverseHomography& inverse, int64_t alignedWidth,
                          int64_t alignedHeight) {
    const auto sourceOf = [&](double x, double y) {
        const double d = inverse.denominator(x, y);
        const WarpPoint<double> source =
            d == 0 ? WarpPoint<double>{x, y} : inverse.project(x, y, d);
        return WarpPoint<int>{saturate<int>(std::round(source.x)),
                              saturate<int>(std::round(source.y))};
    };
    const WarpPoint<int> topLeft = sourceOf(0, 0);
    const WarpPoint<int> topRight = sourceOf(alignedWidth, 0);
    const WarpPoint<int> bottomLeft = sourceOf(0, alignedHeight);
    const WarpPoint<int> bottomRight = sourceOf(alignedWidth, alignedHeight);
    return {std::min(topLeft.x, bottomLeft.x), std::min(topLeft.y, topRight.y),
            std::max(topRight.x, bottomRight.x), std::max(bottomLeft.y, bottomRight.y)};
}

WarpBlock nti_mapBlockCorners(VSize image, int col, int row, int blockShift,
                              const InverseHomography& inverse) {
    WarpBlock block{col << blockShift, row << blockShift, 1 << blockShift};
    block.box = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (int i = 0; i < 4; ++i) {
        const auto [x, y] = block.corner(i);
        // The box follows the corner clamped to the image, while the displacement belongs to the
        // true corner, as interpolation spans the full block. With width 100 and size 32, the last
        // block's right corners are at 128 but clamp to 100.
        WarpPoint<int> pixel{std::min(x, image.width), std::min(y, image.height)};
        const auto d = static_cast<float>(inverse.denominator(x, y));
        // Such a corner keeps its zero displacement and enters the box at its own clamped
        // position.
        const bool staysPut = d <= 0;  // at or beyond the horizon
        if (!staysPut) {
            const WarpPoint<double> source = inverse.project(x, y, d);
            block.displacement[i] = {static_cast<float>(source.x) - x,
                                     static_cast<float>(source.y) - y};
            const WarpPoint<double> inside = inverse.project(pixel.x, pixel.y, d);
            pixel = {saturate<int>(std::floor(static_cast<float>(inside.x))),
                     saturate<int>(std::floor(static_cast<float>(inside.y)))};
        }
        block.box = {std::min(block.box.minX, pixel.x), std::min(block.box.minY, pixel.y),
                     std::max(block.box.maxX, pixel.x), std::max(block.box.maxY, pixel.y)};
    }
    return block;
}

int nti_clipBlock(const WarpBlock& block, VSize image, int margin, VRect& part) {
    std::array<WarpPoint<float>, 4> source;
    for (int i = 0; i < 4; ++i) {
        source[i] = {block.corner(i).x + block.displacement[i].x,
                     block.corner(i).y + block.displacement[i].y};
    }
    const auto [topLeft, topRight, bottomLeft, bottomRight] = source;
    // Also false for NaN coordinates. Passing it makes every length in skipAlong positive, so the
    // division there is never by zero.
    const bool keepsOrder = topLeft.x < topRight.x && bottomLeft.x < bottomRight.x &&
                            topLeft.y < bottomLeft.y && topRight.y < bottomRight.y;
    if (!keepsOrder) {
        return kNtiInvalidParam;
    }

    const auto skip = [&](float from, float to) { return skipAlong(from, to, margin, block.size); };
    // Opposite edges may need different skips; the larger one satisfies both. A block far outside
    // can skip more than its size, which leaves part empty.
    part = {std::max({skip(topLeft.x, topRight.x), skip(bottomLeft.x, bottomRight.x), 0}),
            std::max({skip(topLeft.y, bottomLeft.y), skip(topRight.y, bottomRight.y), 0}),
            std::min(block.size, image.width - block.x0),
            std::min(block.size, image.height - block.y0)};
    return part.left < part.right && part.top < part.bottom ? kNtiOk : kNtiUnsupported;
}

}  // namespace zarn
