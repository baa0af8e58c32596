/*
 * Turns the row ends of a region into a convex hull, finds the hull edge whose rectangle has the
 * least area, and derives that rectangle's corners, both rounded and pushed outward. Decisions
 * about turns and projections start from exact 64-bit products, and floating point enters only
 * with lengths, areas and corners. The hull's clockwise order matters to minAreaRect, which takes
 * neighbouring entries as edges. The round order made by cornersOf matters in the same way to the
 * expansion, which finds a corner's two sides through its neighbours in the array. Nothing is kept
 * between calls.
 */
#include "algo/spe/text_geometry.h"

#include <cmath>

#include "base/numeric.h"

namespace zarn {
namespace {

/// The step from one point to another, wide enough for its products.
struct Step {
    // Widened before the subtraction, so the difference itself cannot overflow either.
    Step(MapPoint from, MapPoint to) : x(int64_t{to.x} - from.x), y(int64_t{to.y} - from.y) {}

    int64_t x, y;
};

// Positive when v turns clockwise from u on the image, where y grows downward: right (1, 0) then
// down (0, 1) gives 1. Zero means that they are parallel or that one has no length.
int64_t cross(Step u, Step v) {
    return u.x * v.y - u.y * v.x;
}

int64_t dot(Step u, Step v) {
    return u.x * v.x + u.y * v.y;
}

// The starting area is the largest float, so the first finite fit replaces it.
struct EdgeFit {
    float area = std::numeric_limits<float>::max();
    std::optional<RectSupport> rect;
};

EdgeFit fitAlongEdge(std::span<const MapPoint> hull, MapPoint a, MapPoint b) {
    const Step edge(a, b);
    const float length = distance(a, b);
    float height = 0, ahead = 0, behind = 0;
    const MapPoint *top = nullptr, *right = nullptr, *left = nullptr;
    for (const MapPoint& point : hull) {
        // The ends lie on the edge and add no height. For a hull of one point, a equals b and the
        // length is 0, but this skip keeps the divisions below from being reached.
        if (point == a || point == b) {
            continue;
        }
        // The cross product over the edge's length is the distance from its line: for the edge (0,
        // 0) to (4, 0) and the point (1, 3) it is 12 / 4 = 3. The dot product below gives the
        // position along the edge from `a`, here 4 / 4 = 1.
        const float across = static_cast<float>(std::abs(cross(edge, {a, point}))) / length;
        if (across > height) {
            height = across;
            top = &point;
        }
        const float along = static_cast<float>(dot(edge, {a, point})) / length;
        // A point level with `a` has along = 0 and goes to the left branch. In an upright
        // rectangle that is the corner next to `a`, without which no `left` would be found.
        if (along > 0 && along >= ahead) {
            ahead = along;
            right = &point;
        } else if (along <= 0 && -along >= behind) {
            behind = -along;
            left = &point;
        }
    }
    EdgeFit fit{.area = (ahead + behind) * height};
    if (left && right && top) {
        fit.rect = {a, b, *left, *right, *top};
    }
    return fit;
}

/// The point of the line through `from` and `to` that is nearest to `point`.
VPointF footOnLine(MapPoint point, MapPoint from, MapPoint to) {
    // Needs two different points, as the squared length is the divisor. The sums stay whole
    // numbers until the end: for the line (0, 0) to (2, 2) and the point (0, 2), the squared
    // length is 8, along is 4, and both coordinates come to 2 * 4 / 8 = 1.
    const Step line(from, to);
    const int64_t squaredLength = dot(line, line);
    const int64_t along = dot(line, {from, point});
    const auto coordinate = [=](int start, int64_t direction) {
        return static_cast<float>(start * squaredLength + direction * along) /
               static_cast<float>(squaredLength);
    };
    return {coordinate(from.x, line.x), coordinate(from.y, line.y)};
}

/// Halves go away from zero.
MapPoint nearestPixel(double x, double y) {
    return {saturate<int>(std::round(x)), saturate<int>(std::round(y))};
}

float squaredLengthOf(VPointF v) {
    return std::fma(v.x, v.x, v.y * v.y);
}

VPointF unitStep(VPointF from, VPointF to) {
    const VPointF step{to.x - from.x, to.y - from.y};
    const float length = std::sqrt(squaredLengthOf(step));
    return {step.x / length, step.y / length};
}

/// How a corner moves when both of its sides move outward by 1.
VPointF outwardStep(VPointF previous, VPointF corner, VPointF next) {
    constexpr float kNearlyStraight = 0.001f;
    // Both unit steps point into the corner, so their mean points out of the shape. At a right
    // angle with u = (-1, 0) and v = (0, -1) the mean is (-0.5, -0.5), its squared length 0.5, and
    // the quotient (-1, -1): one pixel out for each side.
    const VPointF u = unitStep(previous, corner), v = unitStep(next, corner);
    const VPointF bisector{0.5f * (u.x + v.x), 0.5f * (u.y + v.y)};
    const float squared = squaredLengthOf(bisector);
    // When the steps nearly cancel, dividing by a square close to 0 would throw the corner far
    // away, so the short mean is used as it is.
    return squared > kNearlyStraight ? VPointF{bisector.x / squared, bisector.y / squared}
                                     : bisector;
}

double expansionDistance(const Corners& corners, float ratio) {
    double twiceArea = 0, perimeter = 0;
    for (size_t i = 0; i < corners.size(); ++i) {
        const VPointF p = corners[i], next = corners[(i + 1) % corners.size()];
        // The shoelace sum. Its sign depends on the direction of the round, hence the abs below. A
        // 10 by 4 rectangle has area 40 and perimeter 28, so a ratio of 1.4 gives a margin of
        // about 2.
        twiceArea += std::fma(p.x, next.y, p.y * -next.x);
        const double dx = p.x - next.x, dy = p.y - next.y;
        perimeter += std::sqrt(dx * dx + dy * dy);
    }
    return std::abs(twiceArea) * 0.5 * ratio / perimeter;
}

}  // namespace

float distance(MapPoint a, MapPoint b) {
    return static_cast<float>(std::sqrt(static_cast<double>(dot({a, b}, {a, b}))));
}

// The monotone chain, down the right side and up the left one. Reading order spares it the sort.
std::vector<MapPoint> convexHull(std::span<const MapPoint> points) {
    std::vector<MapPoint> chain;
    // Drops the last points while they make no clockwise turn, which also removes repeats and
    // points on a straight side. The first `fixedNum` points are never dropped; as that is at
    // least 1, two points exist whenever end()[-2] is read.
    const auto extend = [&](MapPoint point, size_t fixedNum) {
        while (chain.size() > fixedNum &&
               cross({chain.end()[-2], chain.back()}, {chain.end()[-2], point}) <= 0) {
            chain.pop_back();
        }
        chain.push_back(point);
    };
    for (const MapPoint point : points) {
        extend(point, 1);
    }
    const size_t downNum = chain.size();
    // Starts at the last point but one, because the last already ends the first pass.
    for (auto point = points.rbegin() + 1; point != points.rend(); ++point) {
        extend(*point, downNum);
    }
    chain.pop_back();  // the first point again
    // MapPoint compares x first, then y. The starting point matters to minAreaRect, where the
    // first of several equal areas wins, as with the four edges of an upright rectangle.
    std::rotate(chain.begin(), std::ranges::min_element(chain), chain.end());
    return chain;
}

std::optional<RectSupport> minAreaRect(std::span<const MapPoint> hull) {
    EdgeFit best;
    for (size_t i = 0; i < hull.size(); ++i) {
        const EdgeFit fit = fitAlongEdge(hull, hull[i], hull[(i + 1) % hull.size()]);
        // Fits without a rectangle compete by area too, so the result is empty if one of them
        // wins.
        if (fit.area < best.area) {
            best = fit;
        }
    }
    return best.rect;
}

Corners cornersOf(const RectSupport& rect) {
    // `left` and `right` are projected onto the edge's line and onto the parallel one through
    // `top`, which gives both ends of both sides.
    Corners sorted{footOnLine(rect.left, rect.a, rect.b), footOnLine(rect.right, rect.a, rect.b),
                   footOnLine(rect.right, rect.top, rect.besideTop()),
                   footOnLine(rect.left, rect.top, rect.besideTop())};
    std::ranges::sort(sorted, {}, [](VPointF p) { return std::pair(p.y, p.x); });
    // The highest and the lowest corner lie opposite each other.
    return {sorted[0], sorted[2], sorted[3], sorted[1]};
}

PixelCorners roundCorners(const Corners& corners) {
    PixelCorners rounded;
    std::ranges::transform(corners, rounded.begin(),
                           [](VPointF p) { return nearestPixel(p.x, p.y); });
    return rounded;
}

PixelCorners expandCorners(const Corners& corners, float ratio) {
    const double margin = expansionDistance(corners, ratio);
    PixelCorners expanded;
    for (size_t i = 0; i < corners.size(); ++i) {
        // Adding 3 modulo 4 steps back by one without a negative index. With a margin of 2, the
        // top left corner (5, 5) of an upright box moves to (3, 3); nothing holds the result
        // inside the map.
        const VPointF step = outwardStep(corners[(i + 3) % 4], corners[i], corners[(i + 1) % 4]);
        expanded[i] = nearestPixel(std::fma(margin, double{step.x}, double{corners[i].x}),
                                   std::fma(margin, double{step.y}, double{corners[i].y}));
    }
    return expanded;
}

}  // namespace zarn
