#pragma once

// The landmarks that a caller hands in with a face.

#include <algorithm>
#include <cmath>
#include <span>

#include "base/numeric.h"
#include "image/geometry.h"

namespace zarn {

/// The least and the greatest coordinates of at least one point, each cut toward zero.
inline VRect extremesOf(std::span<const VPointF> points) {
    const auto [left, right] = std::ranges::minmax(points, {}, &VPointF::x);
    const auto [top, bottom] = std::ranges::minmax(points, {}, &VPointF::y);
    return {saturate<int>(left.x), saturate<int>(top.y), saturate<int>(right.x),
            saturate<int>(bottom.y)};
}

/// False when a point is not finite, or when all lie beyond one edge of the frame.
inline bool reachInto(std::span<const VPointF> points, VSize frame) {
    const auto isFinite = [](VPointF p) { return std::isfinite(p.x) && std::isfinite(p.y); };
    if (!std::ranges::all_of(points, isFinite)) {
        return false;
    }
    const VRect span = extremesOf(points);
    return span.right >= 0 && span.bottom >= 0 && span.left < frame.width &&
           span.top < frame.height;
}

}  // namespace zarn
