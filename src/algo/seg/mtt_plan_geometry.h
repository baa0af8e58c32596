#pragma once

// The tile planner's geometry. A caller's box may have any edges, so sums and products are formed
// in wider types.

#include <cstdint>

#include "algo/seg/seg_common.h"
#include "base/numeric.h"
#include "image/box_pairs.h"

namespace zarn::mtt {

struct Point {
    int x = 0, y = 0;
};

constexpr Point centreOf(const VRect& box) {
    return {static_cast<int>((int64_t{box.left} + box.right) / 2),
            static_cast<int>((int64_t{box.top} + box.bottom) / 2)};
}

/// Exact, or the type's greatest value.
constexpr uint64_t squaredDistance(Point a, Point b) {
    const uint64_t dx = int64_t{std::max(a.x, b.x)} - std::min(a.x, b.x);
    const uint64_t dy = int64_t{std::max(a.y, b.y)} - std::min(a.y, b.y);
    return dx * dx + std::min(dy * dy, UINT64_MAX - dx * dx);
}

constexpr bool liesIn(Point point, const VRect& box) {
    return point.x >= box.left && point.x < box.right && point.y >= box.top && point.y < box.bottom;
}

/// The same place in an image of another size, truncated; 0 along an axis without length.
Point carry(Point point, VSize from, VSize to);
VRect carry(const VRect& box, VSize from, VSize to);

/// Pads a box to the network's proportions and at least its size, then moves it into `roi` and cuts
/// off what is too much. Along each axis the padding goes after the box for a positive `bias`,
/// before it for a negative one, and to both sides for 0.
VRect fitTile(const VRect& box, VSize net, const VRect& roi, Point bias = {});

/// How well one tile serves for two: 1 when it has the network's area and they fill it, and less
/// the larger and emptier it is.
float mergeScore(const VRect& a, const VRect& b, const VRect& merged, VSize net);

/// The columns from `begin` to before `end`.
struct Run {
    int begin = 0, end = 0;

    bool empty() const { return begin >= end; }
};

/// Shortens a run of a mask's row until its first and last pixel are below `threshold`.
Run trimToSubject(const uint8_t* row, Run run, int threshold);

}  // namespace zarn::mtt
