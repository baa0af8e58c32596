#pragma once

// Cuts a row piece into runs, whose pixels read the same source rows, and those into spans, whose
// pixels read consecutive source columns.

#include "ntiBase/nti_warp_rows.h"

namespace zarn {

/// A piece over which the whole part of the displacement is (shiftX, shiftY).
struct WarpSpan : WarpPiece {
    float shiftX, shiftY;

    /// The source pixel above and left of the first position.
    int sourceX() const { return xStart + static_cast<int>(shiftX); }
    int sourceY() const { return y + static_cast<int>(shiftY); }

    /// The fractions of a position. At the span's end rounding can take them a hair beyond [0, 1].
    float fxAt(int offset) const { return dxAt(offset) - shiftX; }
    float fyAt(int offset) const { return dyAt(offset) - shiftY; }
};

/// Whether the spans of a piece would be too short to be worth cutting.
inline bool isSteep(const WarpPiece& piece) {
    constexpr float kMaxCuts = 2;
    const int last = piece.count() - 1;
    return std::abs(std::floor(piece.dxAt(last)) - std::floor(piece.dx)) > kMaxCuts ||
           std::abs(std::floor(piece.dyAt(last)) - std::floor(piece.dy)) > kMaxCuts;
}

/// Calls `visit(from, to, whole)` for the ranges of [0, count) over which start + offset * step has
/// one whole part. The places of the cuts are divided out in `Real`.
template <typename Real, typename Visit>
[[gnu::always_inline]] inline void forEachWholePart(float start, float step, int count,
                                                    Visit visit) {
    const auto wholeAt = [=](int offset) {
        return std::floor(start + static_cast<float>(offset) * step);
    };
    const float lastWhole = wholeAt(count - 1);
    float whole = std::floor(start);
    for (int from = 0; from < count;) {
        int to = count;
        if (whole != lastWhole) {
            const float border = step > 0 ? whole + 1 : whole;
            const Real cut = std::ceil(static_cast<Real>(border - start) / step);
            to = std::max(static_cast<int>(std::min<Real>(cut, count)), from + 1);
            // A falling value that lands on the border has not crossed it yet.
            while (to < count && wholeAt(to) == whole) {
                ++to;
            }
        }
        visit(from, to, whole);
        from = to;
        whole = wholeAt(to);
    }
}

/// Calls `visit(span)` from left to right. `Real` is the precision of the cuts within a run.
template <typename Real, typename Visit>
[[gnu::always_inline]] inline void forEachSpan(const WarpPiece& piece, Visit visit) {
    const auto cutRun = [&](int runFrom, int runTo, float shiftY) {
        const WarpPiece run = piece.part(runFrom, runTo);
        forEachWholePart<Real>(run.dx, run.ddx, run.count(), [&](int from, int to, float shiftX) {
            visit(WarpSpan{run.part(from, to), shiftX, shiftY});
        });
    };
    forEachWholePart<float>(piece.dy, piece.ddy, piece.count(), cutRun);
}

}  // namespace zarn
