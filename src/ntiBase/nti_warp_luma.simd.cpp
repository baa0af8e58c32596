// The warp's fixed-point kernels for 8-bit samples.

#include "base/numeric.h"
#include "base/simd.h"
#include "ntiBase/nti_warp_spans.h"

ZARN_SIMD_BEGIN
namespace {

constexpr int kOne = 16384;  // a weight of 1.0
constexpr int kStep = kLanes<I16>;

/// From this length on, a span's last pixel is computed in floating point, free of the error that
/// the truncated steps have gathered.
constexpr int kLongSpan = 8;

/// A weight that changes along a span.
struct Ramp {
    int first, step;

    Ramp(float fraction, float slope)
        : first(static_cast<int>(static_cast<double>(fraction * kOne) + 0.5)),
          step(static_cast<int>(slope * kOne)) {}

    int at(int i) const { return first + i * step; }

    /// Lanes beyond the span's end wrap around.
    U16 from(int i) const {
        U16 lane;
        for (int j = 0; j < kStep; ++j) {
            lane[j] = j;
        }
        return static_cast<uint16_t>(at(i)) + lane * static_cast<uint16_t>(step);
    }
};

/// The samples around a position: p<row><column>.
template <typename T>
struct Square {
    T p00, p01, p10, p11;
};

uint8_t blend(Square<int> s, int wx, int wy) {
    const int left = 64 * s.p00 + ((s.p10 - s.p00) * wy >> 8);
    const int right = 64 * s.p01 + ((s.p11 - s.p01) * wy >> 8);
    return saturate<uint8_t>(((left >> 1) + ((right - left) * wx >> 15) + 16) >> 5);
}

/// The same before saturation. The vertical weight counts from the middle of the two rows, so that
/// it still fits a lane when doubled.
I16 blend(const Square<I16>& s, U16 wx, U16 wy) {
    const I16 fromMiddle = I16(wy + wy - kOne);
    const I16 left = (s.p00 + s.p10) * 32 + mulHigh((s.p10 - s.p00) * 128, fromMiddle);
    const I16 right = (s.p01 + s.p11) * 32 + mulHigh((s.p11 - s.p01) * 128, fromMiddle);
    return ((left >> 1) + mulHigh((right - left) * 2, I16(wx)) + 16) >> 5;
}

uint8_t blendLast(Square<int> s, const WarpSpan& span) {
    const float fx = span.fxAt(span.count() - 1);
    const float fy = span.fyAt(span.count() - 1);
    const auto between = [fy](int upper, int lower) {
        return std::trunc(
            std::fma(fy, static_cast<float>(lower - upper), static_cast<float>(upper)));
    };
    const float left = between(s.p00, s.p10);
    const float right = between(s.p01, s.p11);
    return saturate<uint8_t>(
        static_cast<int>(static_cast<double>(left + fx * (right - left)) + 0.5));
}

/// A span that touches the rim of its plane.
[[gnu::noinline]] void warpSpanAtRim(const WarpPlane<uint8_t>& src, uint8_t* out, WarpSpan span) {
    const Ramp wx(span.fxAt(0), span.ddx);
    const Ramp wy(span.fyAt(0), span.ddy);
    for (int i = 0; i < span.count(); ++i) {
        const int x = span.sourceX() + i;
        const int y = span.sourceY();
        const Square<int> s{src.at(x, y), src.at(x + 1, y), src.at(x, y + 1), src.at(x + 1, y + 1)};
        const bool isLast = i == span.count() - 1 && span.count() >= kLongSpan;
        out[i] = isLast ? blendLast(s, span) : blend(s, wx.at(i), wy.at(i));
    }
}

/// Writes whole vectors from `out` on, so up to kStep - 1 bytes beyond the span.
void nti_warpSpanYQ14(const WarpPlane<uint8_t>& src, uint8_t* out, const WarpSpan& span) {
    const int count = span.count();
    const int column = span.sourceX() - src.originX;
    const int row = span.sourceY() - src.originY;
    // The last vector reads beyond the span too: at worst into the row below, which must exist.
    if (column < 0 || column + count >= src.rows.width() || row < 0 ||
        row + 2 >= src.rows.height() || src.rows.width() < kStep) [[unlikely]] {
        warpSpanAtRim(src, out, span);
        return;
    }

    const uint8_t* upper = src.rows.row(row) + column;
    const uint8_t* lower = upper + src.rows.stride();
    const Ramp wx(span.fxAt(0), span.ddx);
    const Ramp wy(span.fyAt(0), span.ddy);
    for (int i = 0; i < count; i += kStep) {
        const Square<I16> s{I16(loadWidened(upper + i)), I16(loadWidened(upper + i + 1)),
                            I16(loadWidened(lower + i)), I16(loadWidened(lower + i + 1))};
        storeNarrowed(out + i, blend(s, wx.from(i), wy.from(i)));
    }
    if (count >= kLongSpan) {
        out[count - 1] =
            blendLast({upper[count - 1], upper[count], lower[count - 1], lower[count]}, span);
    }
}

/// Samples the luma of a piece, and hands each of its spans to `alsoDo`.
template <typename Real, typename Visit>
void warpSpans(const WarpPlane<uint8_t>& src, uint8_t* dst, const WarpPiece& piece, Visit alsoDo) {
    uint8_t line[kMaxWarpPiece + kStep];
    forEachSpan<Real>(piece, [&](const WarpSpan& span) {
        nti_warpSpanYQ14(src, line + (span.xStart - piece.xStart), span);
        alsoDo(span);
    });
    std::memcpy(dst + piece.xStart, line, piece.count());
}

void copyChroma(const WarpPlanesNV& src, ChromaPair* dst, const WarpSpan& span) {
    const int first = roundUp(span.xStart, 2);
    const int shift = static_cast<int>(std::floor(span.dxAt(first - span.xStart)));
    for (int x = first; x < span.xEnd; x += 2) {
        dst[x / 2] = src.chromaAt(x + shift, span.sourceY());
    }
}

}  // namespace

[[gnu::flatten]] void nti_warpRowY(const WarpPlane<uint8_t>& src, uint8_t* dst,
                                   const WarpPiece& piece) {
    if (isSteep(piece)) {
        nti_warpRowYGeneric(src, dst, piece);
    } else {
        warpSpans<double>(src, dst, piece, [](const WarpSpan&) {});
    }
}

[[gnu::flatten]] void nti_warpRowNV(const WarpPlanesNV& src, uint8_t* dst, ChromaPair* dstChroma,
                                    const WarpPiece& piece) {
    if (isSteep(piece)) {
        nti_warpRowNVGeneric(src, dst, dstChroma, piece);
    } else {
        warpSpans<float>(src.luma, dst, piece,
                         [&](const WarpSpan& span) { copyChroma(src, dstChroma, span); });
    }
}

ZARN_SIMD_END
