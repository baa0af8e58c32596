#pragma once

#include <span>

#include "zarn/zarn.h"

namespace zarn {

/// The sums from which the least-squares similarity from points (x, y) to points (u, v) follows.
/// They are single precision and taken in the order of the points.
struct PointSums {
    /// `to` has as many points as `from`.
    PointSums(std::span<const VPointF> from, std::span<const VPointF> to) {
        for (size_t i = 0; i < from.size(); ++i) {
            const auto [x, y] = from[i];
            const auto [u, v] = to[i];
            count += 1;
            sumX += x;
            sumY += y;
            sumU += u;
            sumV += v;
            squares += x * x + y * y;
            dot += x * u + y * v;
            cross += x * v - y * u;
            coincide &= x == from[0].x && y == from[0].y;
        }
    }

    /// The denominator of all four parameters.
    float spread() const { return count * squares - sumX * sumX - sumY * sumY; }

    /// False when the first points all coincide, or are not numbers.
    bool canFit() const {
        constexpr double kMinSpread = 1e-6;
        return !coincide && (spread() > kMinSpread || spread() < -kMinSpread);
    }

    float count = 0, sumX = 0, sumY = 0, sumU = 0, sumV = 0, squares = 0, dot = 0, cross = 0;
    bool coincide = true;  ///< far from the origin, rounding would hide this from the spread
};

}  // namespace zarn
