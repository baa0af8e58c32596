#pragma once

// The gamma curve that brings a badly exposed picture into the range that a network has seen.

#include <array>
#include <cstdint>

namespace zarn {

/// Counts of brightness values; a byte v counts in bin v / 4.
using LightHistogram = std::array<uint32_t, 64>;

/// The bins at which the bands of LightRatios end, and at which the last one begins.
constexpr int kNightBins = 10;
constexpr int kLowBins = 20;
constexpr int kMidBins = 32;
constexpr int kFirstHighBin = 50;

/// The share of a picture in each band of brightness.
struct LightRatios {
    float night = 0;  ///< 0 to 39
    float low = 0;    ///< 0 to 79
    float mid = 0;    ///< 0 to 127
    float high = 0;   ///< 200 to 255
};

/// 0.3 brightens strongly, 0.6 mildly, 1 leaves the picture alone and 2.7 darkens it. `Real` is the
/// precision in which the limits are taken, which decides for a ratio that lies exactly on one.
template <typename Real>
float chooseGamma(const LightRatios& light) {
    const Real night = light.night, low = light.low, mid = light.mid, high = light.high;
    const Real extremes = light.low + light.high;

    const bool dark = night > Real(0.95) || (night > Real(0.4) && low > Real(0.9));
    const bool bright = high > Real(0.7) && low < Real(0.1);
    const bool backlit = high > Real(0.4) && low > Real(0.2) && extremes > Real(0.65);
    const bool dim = night > Real(0.1) && low > Real(0.4) && mid > Real(0.75);
    if (dark) {
        return 0.3f;
    }
    if (bright) {
        return 2.7f;
    }
    return backlit || dim ? 0.6f : 1.0f;
}

}  // namespace zarn
