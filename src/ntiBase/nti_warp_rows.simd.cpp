#include "ntiBase/nti_warp_rows.h"

#include "base/numeric.h"
#include "ntiBase/nti_warp_spans.h"

ZARN_SIMD_BEGIN
namespace {

constexpr int kOne = 16384;  // a weight of 1.0
constexpr int kStep = kLanes<I16>;
constexpr I32 kAllLanes = I32{} - 1;

/// From this length on, a span's last pixel is computed in floating point, free of the error that
/// the truncated steps have gathered.
constexpr int kLongSpan = 8;

template <typename V>
V laneNumbers() {
    V numbers{};
    for (int i = 0; i < kLanes<V>; ++i) {
        numbers[i] = i;
    }
    return numbers;
}

/// Halves go up. Adding a full half would carry the float just below one half up too.
I32 rounded(F32 values) {
    return toInt(values + 0x1.fffffep-2f);
}

/// The fixed-point weights along the span of each lane.
struct Ramps {
    I32 first, step;

    Ramps(F32 fraction, F32 slope) : first(rounded(fraction * kOne)), step(toInt(slope * kOne)) {}

    /// The weights of one span's first pixels. Those beyond its end wrap around.
    U16 head(int lane) const {
        return static_cast<uint16_t>(first[lane]) +
               laneNumbers<U16>() * static_cast<uint16_t>(step[lane]);
    }

    uint16_t perVector(int lane) const { return static_cast<uint16_t>(step[lane]) * kStep; }
};

/// Bilinear interpolation of kStep pixels: down each column to 1/64, then across. The vertical
/// weight counts from the middle of the two rows, so that it still fits a lane when doubled.
I16 blend(const uint8_t* upper, const uint8_t* lower, U16 wx, U16 wy) {
    const I16 fromMiddle = I16(wy + wy - kOne);
    const auto down = [&](int column) {
        const I16 above = I16(loadWidened(upper + column));
        const I16 below = I16(loadWidened(lower + column));
        return (above + below) * 32 + mulHigh((below - above) * 128, fromMiddle);
    };
    const I16 left = down(0);
    const I16 right = down(1);
    const I16 twiceRise = I16(U16(right - left) * 2);  // may wrap in the lanes beyond a span
    return ((left >> 1) + mulHigh(twiceRise, I16(wx)) + 16) >> 5;
}

/// The four samples around a position, row by row, as the bytes of one word.
uint32_t squareAt(const uint8_t* upper, const uint8_t* lower) {
    return load<uint16_t>(upper) | uint32_t{load<uint16_t>(lower)} << 16;
}

F32 sampleOf(U32 squares, int row, int column) {
    return toFloat(I32((squares >> (16 * row + 8 * column)) & 0xFF));
}

/// The last pixel of each span, from the samples around it.
I32 blendLast(const SpanLanes& spans, U32 squares) {
    const F32 fx = spans.fxAt(spans.count - 1);
    const F32 fy = spans.fyAt(spans.count - 1);
    const auto down = [&](int column) {
        const F32 above = sampleOf(squares, 0, column);
        return toFloat(toInt(fma(fy, sampleOf(squares, 1, column) - above, above)));
    };
    const F32 left = down(0);
    const F32 right = down(1);
    return min(max(rounded(left + fx * (right - left)), I32{}), I32{} + UINT8_MAX);
}

/// A piece's pixels, with room for a vector that begins at the last one.
using LineBuffer = std::array<uint8_t, kMaxWarpPiece + kStep + 1>;
using RimRows = std::array<LineBuffer, 2>;

/// Copies the samples around `count` pixels that touch the rim of their plane.
[[gnu::noinline]] void fetchAtRim(const WarpPlane<uint8_t>& src, int column, int row, int count,
                                  RimRows& rows) {
    for (int i = 0; i <= count; ++i) {
        rows[0][i] = src.at(src.originX + column + i, src.originY + row);
        rows[1][i] = src.at(src.originX + column + i, src.originY + row + 1);
    }
}

/// Samples each lane's span into its line, from `offset` on. Whole vectors are written, so the
/// spans of a line must come from left to right.
void nti_warpSpanYQ14(const WarpPlane<uint8_t>& src, const SpanLanes& spans, LineBuffer* lines,
                      I32 offset) {
    const Rows<const uint8_t> plane = src.rows;
    const I32 column = spans.xStart + toInt(spans.shiftX) - src.originX;
    const I32 row = spans.y + toInt(spans.shiftY) - src.originY;
    // The last vector reads beyond the span too: at worst into the row below, which must exist.
    const int safeWidth = plane.width() < kStep ? 0 : plane.width();
    const I32 atRim = (column < 0) | (column + spans.count >= safeWidth) | (row < 0) |
                      (row + 2 >= plane.height());
    const Ramps rampX(spans.fxAt(I32{}), spans.dx.step);
    const Ramps rampY(spans.fyAt(I32{}), spans.dy.step);

    RimRows rim;
    U32 lastSquares{};
    forEachLane(spans.count > 0, [&](int lane) {
        const int count = spans.count[lane];
        const uint8_t* upper = rim[0].data();
        const uint8_t* lower = rim[1].data();
        if (atRim[lane]) [[unlikely]] {
            fetchAtRim(src, column[lane], row[lane], roundUp(count, kStep), rim);
        } else {
            upper = plane.row(row[lane]) + column[lane];
            lower = upper + plane.stride();
        }
        uint8_t* out = lines[lane].data() + offset[lane];
        U16 wx = rampX.head(lane);
        U16 wy = rampY.head(lane);
        for (int i = 0; i < count; i += kStep) {
            storeNarrowed(out + i, blend(upper + i, lower + i, wx, wy));
            wx += rampX.perVector(lane);
            wy += rampY.perVector(lane);
        }
        lastSquares[lane] = squareAt(upper + count - 1, lower + count - 1);
    });

    const I32 last = blendLast(spans, lastSquares);
    const I32 lastOffset = offset + spans.count - 1;
    forEachLane(spans.count >= kLongSpan,
                [&](int lane) { lines[lane][lastOffset[lane]] = last[lane]; });
}

/// Samples the luma of some pieces, and hands their spans to `alsoDo`.
template <typename Visit>
void warpLuma(const WarpPlane<uint8_t>& src, Rows<uint8_t> dst, const PieceLanes& pieces, I32 exact,
              Visit alsoDo) {
    LineBuffer lines[kPieceLanes];
    forEachSpan(pieces, exact, [&](const SpanLanes& spans) {
        nti_warpSpanYQ14(src, spans, lines, spans.xStart - pieces.xStart);
        alsoDo(spans);
    });
    forEachLane(pieces.count > 0, [&](int lane) {
        const uint8_t* line = lines[lane].data();
        uint8_t* out = dst.row(pieces.y[lane]) + pieces.xStart[lane];
        forEachBlock<kStep>(
            pieces.count[lane], [=](int x) { std::memcpy(out + x, line + x, kStep); },
            [=](int x) { out[x] = line[x]; });
    });
}

/// The samples around a position in each lane, counted from the plane's origin.
U32 gatherSquares(const WarpPlane<uint8_t>& src, I32 column, I32 row) {
    const Rows<const uint8_t> plane = src.rows;
    const I32 atRim =
        (column < 0) | (column + 1 >= plane.width()) | (row < 0) | (row + 1 >= plane.height());
    U32 squares{};
    if (laneBits(atRim) == 0) [[likely]] {
        for (int i = 0; i < kLanes<U32>; ++i) {
            const uint8_t* upper = plane.row(row[i]) + column[i];
            squares[i] = squareAt(upper, upper + plane.stride());
        }
        return squares;
    }
    RimRows rim;
    for (int i = 0; i < kLanes<U32>; ++i) {
        fetchAtRim(src, column[i], row[i], 1, rim);
        squares[i] = squareAt(rim[0].data(), rim[1].data());
    }
    return squares;
}

/// A steep piece: every pixel from its own position, in floating point.
[[gnu::noinline]] void nti_warpRowYGeneric(WarpPlane<uint8_t> src, uint8_t* dst, WarpPiece piece) {
    for (int first = 0; first < piece.count(); first += kLanes<F32>) {
        const I32 offset = min(laneNumbers<I32>() + first, I32{} + (piece.count() - 1));
        const F32 x = toFloat(piece.xStart + offset) + piece.dx + toFloat(offset) * piece.ddx -
                      static_cast<float>(src.originX);
        const F32 y =
            piece.y + piece.dy + toFloat(offset) * piece.ddy - static_cast<float>(src.originY);
        const F32 fx = x - floor(x);
        const F32 fy = y - floor(y);
        const U32 squares = gatherSquares(src, toInt(floor(x)), toInt(floor(y)));
        const auto down = [&](int column) {
            return (1 - fy) * sampleOf(squares, 0, column) + fy * sampleOf(squares, 1, column);
        };
        const I32 values = toInt((1 - fx) * down(0) + fx * down(1) + 0.5f);
        for (int i = 0; i < std::min(kLanes<F32>, piece.count() - first); ++i) {
            dst[piece.xStart + first + i] = values[i];
        }
    }
}

void copyChroma(const WarpPlanesNV& src, ChromaPair* dst, const WarpSpan& span) {
    const int first = roundUp(span.xStart, 2);
    const int shiftX = static_cast<int>(std::floor(span.dxAt(first - span.xStart)));
    for (int x = first; x < span.xEnd; x += 2) {
        dst[x / 2] = src.chromaAt(x + shiftX, span.y + span.shiftY);
    }
}

}  // namespace

[[gnu::flatten]] void nti_warpRowY(const WarpPlane<uint8_t>& src, Rows<uint8_t> dst,
                                   WarpPieces pieces) {
    forEachGroup(
        pieces, [&](const WarpPiece& piece) { nti_warpRowYGeneric(src, dst.row(piece.y), piece); },
        [&](const PieceLanes& lanes) {
            warpLuma(src, dst, lanes, kAllLanes, [](const SpanLanes&) {});
        });
}

void nti_warpRowNV(const WarpPlanesNV& src, Rows<uint8_t> dst, Rows<ChromaPair> dstChroma,
                   WarpPieces pieces) {
    const auto warpSteep = [&](const WarpPiece& piece) {
        nti_warpRowYGeneric(src.luma, dst.row(piece.y), piece);
        if (piece.y % 2 != 0) {
            nti_warpRowChromaGeneric(src, dstChroma.row(piece.y / 2), piece);
        }
    };
    forEachGroup(pieces, warpSteep, [&](const PieceLanes& lanes) {
        const I32 hasChroma = (lanes.y & 1) != 0;
        warpLuma(src.luma, dst, lanes, ~hasChroma, [&](const SpanLanes& spans) {
            forEachLane(hasChroma & (spans.count > 0), [&](int lane) {
                copyChroma(src, dstChroma.row(spans.y[lane] / 2), spans[lane]);
            });
        });
    });
}

void nti_warpRowC4(const WarpPlane<Pixel4x16>& src, Rows<Pixel4x16> dst, WarpPieces pieces,
                   uint32_t flag) {
    const auto warpSteep = [&](const WarpPiece& piece) {
        nti_warpRowC4Generic(src, dst.row(piece.y), piece, flag != 0);
    };
    forEachGroup(pieces, warpSteep, [&](const PieceLanes& lanes) {
        forEachSpan(lanes, kAllLanes, [&](const SpanLanes& spans) {
            forEachLane(spans.count > 0, [&](int lane) {
                nti_warpSpanC4(src, dst.row(spans.y[lane]), spans[lane], flag != 0);
            });
        });
    });
}

ZARN_SIMD_END
