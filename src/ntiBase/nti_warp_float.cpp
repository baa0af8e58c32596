/*
 * Samples the warp's source one destination pixel at a time. The generic kernels work out a fresh
 * position for each pixel and floor it, so they can follow any slope, while nti_warpSpanC4 relies
 * on a whole displacement that is constant over its span and lets only the fractions move. Both
 * four-channel kernels meet in sampleC4, which picks bilinear or bicubic. Reads beyond the plane
 * are left to the clamping in WarpPlane::at.
 */
#include "ntiBase/nti_warp_float.h"

#include <cmath>

#include "base/numeric.h"

namespace zarn {
namespace {

/// A source pixel, and how far a position lies right of and below it.
struct Position {
    int x, y;
    float fx, fy;
};

/// Where pixel `offset` of a piece is sampled. The fractions are taken relative to the plane.
Position positionIn(const WarpPlane<Pixel4x16>& plane, const WarpPiece& piece, int offset) {
    const float sx = (piece.xStart + offset) + piece.dx + offset * piece.ddx - plane.originX;
    const float sy = piece.y + piece.dy + offset * piece.ddy - plane.originY;
    // Floor keeps the fraction from going negative left of the origin: -0.25 becomes column -1 and
    // fraction 0.75, where truncation would give column 0 and -0.25.
    const float column = std::floor(sx);
    const float row = std::floor(sy);
    return {static_cast<int>(column) + plane.originX, static_cast<int>(row) + plane.originY,
            sx - column, sy - row};
}

constexpr int kCubicSteps = 1024;

/// Keys' cubic convolution kernel with a = -0.75 at a distance of 0 to 2, to six decimals.
constexpr float cubicWeight(double u) {
    constexpr double kA = -0.75;
    const double weight =
        u <= 1 ? ((kA + 2) * u - (kA + 3)) * u * u + 1 : kA * (((u - 5) * u + 8) * u - 4);
    // The cast truncates towards zero, so the half takes the sign of the weight: -2.6 millionths
    // become -3.
    const int millionths = static_cast<int>(weight * 1e6 + (weight < 0 ? -0.5 : 0.5));
    return static_cast<float>(millionths / 1e6);
}

/// By fraction, the weights of the samples at -1, 0, 1 and 2.
constexpr auto ntiCubicWeightTable = [] {
    // The extra entry serves a fraction of exactly 1, which selects index 1024.
    std::array<std::array<float, 4>, kCubicSteps + 1> table{};
    for (int i = 0; i <= kCubicSteps; ++i) {
        const double t = static_cast<double>(i) / kCubicSteps;
        // At t = 0.5 these are -0.09375, 0.59375, 0.59375 and -0.09375, which add up to 1.
        table[i] = {cubicWeight(1 + t), cubicWeight(t), cubicWeight(1 - t), cubicWeight(2 - t)};
    }
    return table;
}();

const std::array<float, 4>& cubicWeights(float fraction) {
    // The clamp keeps the index inside the table when accumulated slopes carry a fraction slightly
    // out of range. Fractions are cut to the step below: 0.3 uses entry 307.
    return ntiCubicWeightTable[static_cast<int>(std::clamp(fraction, 0.0f, 1.0f) * kCubicSteps)];
}

Pixel4x16 bilinearC4(const WarpPlane<Pixel4x16>& src, Position position) {
    const auto [x, y, fx, fy] = position;
    Pixel4x16 out;
    for (size_t c = 0; c < out.size(); ++c) {
        // The samples are promoted to int, so the difference may be negative: from 100 to 60 with
        // fy = 0.25 gives 90.
        const float left = src.at(x, y)[c] + fy * (src.at(x, y + 1)[c] - src.at(x, y)[c]);
        const float right =
            src.at(x + 1, y)[c] + fy * (src.at(x + 1, y + 1)[c] - src.at(x + 1, y)[c]);
        out[c] = saturate<uint16_t>(left + fx * (right - left) + 0.5f);
    }
    return out;
}

/// The result stays within the range of the four nearest samples, so edges do not ring.
Pixel4x16 bicubicC4(const WarpPlane<Pixel4x16>& src, Position position) {
    const auto [x, y, fx, fy] = position;
    const std::array<float, 4>& wx = cubicWeights(fx);
    const std::array<float, 4>& wy = cubicWeights(fy);
    Pixel4x16 out;
    for (size_t c = 0; c < out.size(); ++c) {
        float sum = 0;
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                sum += src.at(x - 1 + j, y - 1 + i)[c] * (wx[j] * wy[i]);
            }
        }
        // Given a list, minmax returns copies, so nothing refers to the temporary list afterwards.
        const auto [lowest, highest] = std::minmax(
            {src.at(x, y)[c], src.at(x + 1, y)[c], src.at(x, y + 1)[c], src.at(x + 1, y + 1)[c]});
        // Across a step of 0, 100, 100, 100 the kernel gives 109.375 halfway between the middle
        // two; the clamp brings it back to 100.
        out[c] = std::clamp(saturate<uint16_t>(sum), lowest, highest);
    }
    return out;
}

Pixel4x16 sampleC4(const WarpPlane<Pixel4x16>& src, Position position, bool bicubic) {
    return bicubic ? bicubicC4(src, position) : bilinearC4(src, position);
}

}  // namespace

void nti_warpRowChromaGeneric(const WarpPlanesNV& src, ChromaPair* dst, const WarpPiece& piece) {
    // Only even columns own a chroma pair. A piece that starts at 5 begins with x = 6, at offset
    // 1, and writes pair 3.
    for (int x = roundUp(piece.xStart, 2); x < piece.xEnd; x += 2) {
        const int offset = x - piece.xStart;
        dst[x / 2] = src.chromaAt(static_cast<int>(std::floor(x + piece.dxAt(offset))),
                                  static_cast<int>(std::floor(piece.y + piece.dyAt(offset))));
    }
}

void nti_warpRowC4Generic(const WarpPlane<Pixel4x16>& src, Pixel4x16* dst, const WarpPiece& piece,
                          bool bicubic) {
    for (int i = 0; i < piece.count(); ++i) {
        dst[piece.xStart + i] = sampleC4(src, positionIn(src, piece, i), bicubic);
    }
}

void nti_warpSpanC4(const WarpPlane<Pixel4x16>& src, Pixel4x16* dst, const WarpSpan& span,
                    bool bicubic) {
    // Only the fraction is left: dx = 3.25 with shiftX = 3 gives 0.25.
    const float fx = span.dx - span.shiftX;
    const float fy = span.dy - span.shiftY;
    for (int i = 0; i < span.count(); ++i) {
        // The source column advances by exactly one per pixel, and the slope goes into the
        // fractions alone, so the span must end before the whole displacement changes.
        const Position position{span.xStart + span.shiftX + i, span.y + span.shiftY,
                                fx + i * span.ddx, fy + i * span.ddy};
        dst[span.xStart + i] = sampleC4(src, position, bicubic);
    }
}

}  // namespace zarn
