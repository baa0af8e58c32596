#pragma once

// Cuts row pieces into runs, whose pixels read the same source rows, and those into spans, whose
// pixels read consecutive source columns. Spans are short, so cutting them costs as much as
// sampling them; it is therefore done for several pieces at once, one to a lane.

#include <bit>

#include "base/simd.h"
#include "ntiBase/nti_warp_float.h"

ZARN_SIMD_BEGIN

constexpr int kPieceLanes = kLanes<F32>;

template <typename Visit>
inline void forEachLane(I32 mask, Visit visit) {
    for (unsigned bits = laneBits(mask); bits != 0; bits &= bits - 1) {
        visit(std::countr_zero(bits));
    }
}

/// One coordinate of the displacement along a piece.
struct Line {
    F32 start, step;

    F32 at(I32 offset) const { return start + toFloat(offset) * step; }

    /// How often the whole part changes over `count` pixels.
    F32 crossings(I32 count) const {
        const F32 change = floor(at(count - 1)) - floor(start);
        return max(change, -change);
    }
};

/// A WarpPiece in each lane. An idle lane has no pixels.
struct PieceLanes {
    I32 y, xStart, count;
    Line dx, dy;

    /// The pixels at the offsets [from, to).
    PieceLanes part(I32 from, I32 to) const {
        return {y, xStart + from, to - from, {dx.at(from), dx.step}, {dy.at(from), dy.step}};
    }
};

/// A WarpSpan in each lane.
struct SpanLanes : PieceLanes {
    F32 shiftX, shiftY;

    /// The fractions of a position. At a span's end rounding can take them a hair beyond [0, 1].
    F32 fxAt(I32 offset) const { return dx.at(offset) - shiftX; }
    F32 fyAt(I32 offset) const { return dy.at(offset) - shiftY; }

    WarpSpan operator[](int i) const {
        return {{y[i], xStart[i], xStart[i] + count[i], dx.start[i], dy.start[i], dx.step[i],
                 dy.step[i]},
                static_cast<int>(shiftX[i]),
                static_cast<int>(shiftY[i])};
    }
};

/// At least one piece and at most kPieceLanes.
inline PieceLanes toLanes(WarpPieces pieces) {
    I32 y{}, xStart{}, count{};
    F32 dx{}, dy{}, ddx{}, ddy{};
    const int size = static_cast<int>(pieces.size());
    for (int i = 0; i < kPieceLanes; ++i) {
        const WarpPiece& piece = pieces[std::min(i, size - 1)];
        y[i] = piece.y;
        xStart[i] = piece.xStart;
        count[i] = i < size ? piece.count() : 0;
        dx[i] = piece.dx;
        dy[i] = piece.dy;
        ddx[i] = piece.ddx;
        ddy[i] = piece.ddy;
    }
    return {y, xStart, count, {dx, ddx}, {dy, ddy}};
}

/// Calls `visit(lanes)` for groups of pieces. A piece whose spans would be too short to be
/// worth cutting goes to `visitSteep(piece)` instead, and its lane is idle.
template <typename VisitSteep, typename Visit>
inline void forEachGroup(WarpPieces pieces, VisitSteep visitSteep, Visit visit) {
    constexpr float kMaxCrossings = 2;
    while (!pieces.empty()) {
        const WarpPieces group = pieces.first(std::min<size_t>(pieces.size(), kPieceLanes));
        pieces = pieces.subspan(group.size());

        PieceLanes lanes = toLanes(group);
        const F32 crossings = max(lanes.dx.crossings(lanes.count), lanes.dy.crossings(lanes.count));
        const I32 steep = (crossings > kMaxCrossings) & (lanes.count > 0);
        forEachLane(steep, [&](int i) { visitSteep(group[i]); });
        lanes.count &= ~steep;
        visit(lanes);
    }
}

/// The first offset after `from` at which a line has left the whole part `whole`, or else `count`.
/// It is a quotient rounded up: the exact one in the lanes of `exact`, else the nearest float.
inline I32 nextCut(const Line& line, I32 from, I32 count, F32 whole, I32 exact) {
    const I32 crosses = (from < count) & (floor(line.at(count - 1)) != whole);
    if (laneBits(crosses) == 0) {
        return count;
    }
    const I32 rises = line.step > 0;
    const F32 distance = (rises ? whole + 1 : whole) - line.start;
    const F32 quotient = crosses ? min(distance / line.step, toFloat(count)) : F32{};
    const F32 roundedUp = -floor(-quotient);
    const F32 rest = fma(-roundedUp, line.step, distance);
    const I32 fallsShort = exact & (rises ? rest > 0 : rest < 0);
    I32 cut = crosses ? min(max(toInt(roundedUp) + (fallsShort & 1), from + 1), count) : count;

    // A line has not left yet when it falls onto a whole number or stops a rounding error short.
    for (;;) {
        const I32 early = (cut < count) & (floor(line.at(cut)) == whole);
        if (laneBits(early) == 0) {
            return cut;
        }
        cut += early & 1;
    }
}

/// Calls `visit(from, to, whole)` for the ranges of [0, count) with one whole part of `line`.
template <typename Visit>
inline void forEachWholePart(const Line& line, I32 count, I32 exact, Visit visit) {
    for (I32 from{}; laneBits(from < count) != 0;) {
        const F32 whole = floor(line.at(from));
        const I32 to = nextCut(line, from, count, whole, exact);
        visit(from, to, whole);
        from = to;
    }
}

/// Calls `visit(spans)` until every lane has had its spans, from left to right. `exact` is that of
/// nextCut, for the cuts within a run.
template <typename Visit>
inline void forEachSpan(const PieceLanes& pieces, I32 exact, Visit visit) {
    forEachWholePart(pieces.dy, pieces.count, I32{}, [&](I32 runFrom, I32 runTo, F32 shiftY) {
        const PieceLanes runs = pieces.part(runFrom, runTo);
        forEachWholePart(runs.dx, runs.count, exact, [&](I32 from, I32 to, F32 shiftX) {
            visit(SpanLanes{runs.part(from, to), shiftX, shiftY});
        });
    });
}

ZARN_SIMD_END
