/*
 * Boils a grid of local motions and a homography down to two figures for the frame, and then
 * rescales them with the grid. The functions share no state but the `MotionResult` they are
 * handed, which must already hold its grid and region motions. The local total and the global
 * motion don't depend on each other, but both must be formed before the scaling by frame time,
 * which multiplies whatever is there. A second scaling of the same result would multiply it again.
 */
#include "algo/mov/frame_motion.h"

#include <cmath>

#include "algo/mov/motion_histogram.h"
#include "base/check.h"

namespace zarn {
namespace {

// The values are matched against `totalMvMethod` of the configuration, so their order is part of
// its format.
enum TotalMvMethod { kTotalByMean, kTotalByTopPercent };

// One frame at 30 frames per second.
constexpr double kFrameIntervalNs = 33333333;
/// Lets all weights be 0.
constexpr float kLeastWeightSum = 1e-5f;

// The divisor counts the border regions though their motion is left out, so the figure is lower
// than a true interior mean. In a 4 x 4 grid whose 4 interior regions each move by 8, it is 32 /
// 16 = 2.
float interiorMean(const LocalMV& localMV) {
    float sum = 0;
    localMV.forEachInterior([&](int i) { sum += localMV.mvData[i].magnitude; });
    const float total = sum / static_cast<float>(localMV.all().size());
    ZARN_LOGV("0 motionMag %-9.6f currentMotionMagnitude %-9.6f", sum, total);
    return total;
}

// Weights pair with regions by index, border included, so there may be no more weights than
// regions.
float weightedMean(const LocalMV& localMV, std::span<const int32_t> weights) {
    float sum = 0;
    float weightSum = 0;
    for (size_t i = 0; i < weights.size(); ++i) {
        const auto weight = static_cast<float>(weights[i]);
        sum = std::fma(localMV.mvData[i].magnitude, weight, sum);
        weightSum += weight;
    }
    const float total = sum / (weightSum + kLeastWeightSum);
    ZARN_LOGV("1 motionMag %-9.6f weightSum %-9.6f currentMotionMagnitude %-9.6f", sum, weightSum,
              total);
    return total;
}

float getTotalMvByMean(const LocalMV& localMV, std::span<const int32_t> weights) {
    return weights.empty() ? interiorMean(localMV) : weightedMean(localMV, weights);
}

// The share becomes a rank among the interior regions: in a 10 x 10 grid 64 are interior, and a
// share of 0.5 asks for the value at rank 32.
float getTotalMvByTopPercent(const LocalMV& localMV, float share) {
    MotionHistogram histogram;
    localMV.forEachInterior([&](int i) { histogram.add(localMV.mvData[i].magnitude); });
    const int interior = (localMV.verNum - 2) * (localMV.horNum - 2);
    return histogram.valueAtRank(saturate<int>(share * static_cast<float>(interior)));
}

// Entries 6 and 7, the perspective, are not read. A pure shift with h[2] = 3 and h[5] = 4 gives 5
// at any point.
float displacement(const Homography& h, float x, float y) {
    const float dx = static_cast<float>(h[0] * x + h[1] * y + h[2]) - x;
    const float dy = static_cast<float>(h[3] * x + h[4] * y + h[5]) - y;
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

int getTotalMv(const MovConfig& cfg, MotionResult& result) {
    const qel::ScopeTrace trace("getTotalMv");
    float& total = result.currentMotionMagnitude;
    switch (cfg.totalMvMethod) {
        case kTotalByMean:
            total = getTotalMvByMean(result.localMV, cfg.weightData);
            return HBXResultSuccess;
        case kTotalByTopPercent:
            total = getTotalMvByTopPercent(result.localMV, cfg.totalMvPercentile);
            return HBXResultSuccess;
        // The total is cleared, so that no figure of an earlier frame outlives an unknown method.
        default: total = 0; return HBXResultUnsupported;
    }
}

int homograpgyMotion(const Homography& homography, VSize workingSize, int downscale,
                     MotionResult& result) {
    const qel::ScopeTrace trace("homograpgyMotion");
    const int horNum = result.localMV.horNum;
    const int verNum = result.localMV.verNum;
    // Whole pixels, so a remainder at the right and bottom is not sampled. A width of 100 in 8
    // columns gives 12, with centres at 6, 18 and so on up to 90.
    const int regionWid = workingSize.width / horNum;
    const int regionHei = workingSize.height / verNum;
    ZARN_LOGV(
        "homograpgyMotion regionWid %d regionHei %d verRegionNum %d horRegionNum %d dowscale %d",
        regionWid, regionHei, verNum, horNum, downscale);
    logHomography(homography);

    float sum = 0;
    for (int row = 0; row < verNum; ++row) {
        for (int column = 0; column < horNum; ++column) {
            sum += displacement(homography, (column + 0.5f) * regionWid, (row + 0.5f) * regionHei);
        }
    }
    // Only the first entry is set. The factor turns working pixels into those of the larger image:
    // a mean of 1.5 at a downscale of 4 gives 6.
    result.globalMV[0] = sum / horNum / verNum * downscale;
    ZARN_LOGV("sumMotion %-9.6f globalMV %-9.6f %-9.6f", sum, result.globalMV[0],
              result.globalMV[1]);
    return HBXResultSuccess;
}

int getNormMvByFrameTime(int64_t timeGap, MotionResult& result) {
    const qel::ScopeTrace trace("getNormMvByFrameTime");
    if (timeGap < 1) {
        return HBXResultSuccess;
    }
    // Divided as doubles, since a float can't hold large nanosecond counts exactly. A gap of
    // 66666666 gives 0.5, so motion gathered over two frame times is halved.
    const auto factor = static_cast<float>(kFrameIntervalNs / static_cast<double>(timeGap));
    for (MotionVector& region : result.localMV.all()) {
        region.magnitude *= factor;
    }
    result.currentMotionMagnitude *= factor;
    result.globalMV[0] *= factor;
    ZARN_LOGV("timeGap %lld normMag %f globalMV %-9.6f %-9.6f", static_cast<long long>(timeGap),
              factor, result.globalMV[0], result.globalMV[1]);
    return HBXResultSuccess;
}

}  // namespace zarn
