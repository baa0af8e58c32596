/*
 * Writes a finished result to the debug log, with one line for each row of the region grid and
 * grouped lines for the other fields. It changes nothing, so it belongs after the steps that fill
 * the result.
 */
#include "algo/mov/motion_result.h"

#include <algorithm>
#include <array>

#include "base/log.h"

namespace zarn {
namespace {

/// The line has room for twelve regions: a wider row is cut and a narrower one filled with 0.
void logRow(const LocalMV& localMV, int row) {
    // The format below reads all twelve entries, so the array must keep that size. With 10 regions
    // in a row the last two print as 0; with 16 the last four are not shown.
    std::array<float, 12> v{};
    const auto shown = std::min<size_t>(localMV.horNum, v.size());
    // Row 2 of a grid 10 wide starts at region 20. The projection picks the magnitude and drops
    // the reserved half.
    std::ranges::transform(localMV.all().subspan(row * localMV.horNum, shown), v.begin(),
                           &MotionVector::magnitude);
    ZARN_LOGD(
        "outParam.motionResult localMV[%2d] %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f "
        "%.3f %.3f",
        row, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]);
}

}  // namespace

void logResult(const MotionResult& result, const HdrResult& hdrResult) {
    ZARN_LOGD("outParam.motionResult globalMV %-9.6f %-9.6f", result.globalMV[0],
              result.globalMV[1]);
    // A grid without rows logs none, and its region data is not touched.
    for (int row = 0; row < result.localMV.verNum; ++row) {
        logRow(result.localMV, row);
    }
    ZARN_LOGD("outParam.motionResult localMotionAreaPercent %-9.6f predictMotionFlag %d",
              result.localMotionAreaPercent, result.predictMotionFlag);
    ZARN_LOGD(
        "outParam.motionResult currentMotionMagnitude %-9.6f predictMotionMagnitude %-9.6f "
        "topMotionMagnitude %d",
        result.currentMotionMagnitude, result.predictMotionMagnitude, result.topMotionMagnitude);
    ZARN_LOGD(
        "outParam.motionResult currentMotionPixelPerMs %-9.6f predictMotionPixelPerMs %-9.6f "
        "globalMVPerMs %-9.6f",
        result.currentMotionPixelPerMs, result.predictMotionPixelPerMs, result.globalMVPerMs);
    ZARN_LOGD(
        "outParam.motionResult bodyMVLevel %d globalMVLevel %d totalMVLevel %d localMVLevel %d",
        result.bodyMVLevel, result.globalMVLevel, result.totalMVLevel, result.localMVLevel);
    ZARN_LOGD("outParam.motionResult levelResult %d maxBody %-9.6f", result.levelResult,
              result.maxBody);
    // The top N ratio comes before the current one, unlike in HdrResult, so the arguments follow
    // the text and not the struct.
    ZARN_LOGD(
        "outParam.hdrResult motionOverExpRatioTopN %-9.6f motionOverExpRatioCurrent %-9.6f "
        "motionAreaRatio %-9.6f",
        hdrResult.motionOverExpRatioTopN, hdrResult.motionOverExpRatioCurrent,
        hdrResult.motionAreaRatio);
}

}  // namespace zarn
