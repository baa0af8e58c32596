#pragma once

// Landmarks that come from a caller or a network, and so may lie anywhere.

#include <algorithm>
#include <cmath>
#include <span>

#include "base/numeric.h"
#include "image/geometry.h"

namespace zarn {

inline bool allFinite(std::span<const VPointF> points) {
    return std::ranges::all_of(points,
                               [](VPointF p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

/// The least and the greatest coordinates of at least one point, each cut toward zero.
inline VRect extremesOf(std::span<const VPointF> points) {
    const auto [left, right] = std::ranges::minmax(points, {}, &VPointF::x);
    const auto [top, bottom] = std::ranges::minmax(points, {}, &VPointF::y);
    return {saturate<int>(left.x), saturate<int>(top.y), saturate<int>(right.x),
            saturate<int>(bottom.y)};
}

/// False when a point is not finite, or when all lie beyond one edge of the frame.
inline bool reachInto(std::span<const VPointF> points, VSize frame) {
    if (!allFinite(points)) {
        return false;
    }
    const VRect span = extremesOf(points);
    return span.right >= 0 && span.bottom >= 0 && span.left < frame.width &&
           span.top < frame.height;
}

}  // namespace zarn
