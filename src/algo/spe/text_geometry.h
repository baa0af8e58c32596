#pragma once

// From the pixels of a region to the turned rectangle around it. Coordinates are those of a map of
// at most kMaxMapSide pixels each way.

#include <array>
#include <compare>
#include <optional>
#include <span>
#include <vector>

#include "zarn/zarn.h"

namespace zarn {

/// Up to here the products of three coordinates fit 64 bits.
constexpr int kMaxMapSide = 1 << 20;

struct MapPoint {
    int x = 0, y = 0;

    auto operator<=>(const MapPoint&) const = default;  // NOLINT(modernize-use-nullptr)
};

/// The corners of the convex hull, clockwise on the image, from the upper of the leftmost ones.
/// `points` are in reading order, may repeat, and are not all the same.
std::vector<MapPoint> convexHull(std::span<const MapPoint> points);

/// The hull points on which a rectangle rests: one side runs along the edge from `a` to `b`, and
/// the others through `left`, `right` and `top`.
struct RectSupport {
    MapPoint a, b, left, right, top;

    /// A second point of the side through `top`.
    MapPoint besideTop() const { return {b.x + top.x - a.x, b.y + top.y - a.y}; }
};

/// The rectangle of least area among those along the hull's edges. An edge's own ends never count
/// as `left` or `right`, so there is none when no other point reaches back to `a` or lies ahead of
/// it, nor for a hull without area.
std::optional<RectSupport> minAreaRect(std::span<const MapPoint> hull);

using Corners = std::array<VPointF, 4>;
using PixelCorners = std::array<MapPoint, 4>;

/// The corners in a round from the top one. An upright rectangle gives top left, bottom left,
/// bottom right, top right.
Corners cornersOf(const RectSupport& rect);

PixelCorners roundCorners(const Corners& corners);

/// Moves every side outward by `ratio` times the area over the perimeter.
PixelCorners expandCorners(const Corners& corners, float ratio);

float distance(MapPoint a, MapPoint b);

}  // namespace zarn
