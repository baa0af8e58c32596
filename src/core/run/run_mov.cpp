/*
 * Runs motion estimation by copying the request's master and deputy frames into the algorithm's
 * own frame type, making a small tag record for the answer and handing both to runAlgorithm() with
 * the result set.
 */
#include <algorithm>

#include "algo/mov/est_motion.h"
#include "core/run/run_step.h"

namespace zarn {
namespace {

constexpr int kMotionTagCapacity = 2;

MovFrame toMovFrame(const ZARNMotionFrame& frame) {
    MovFrame copy{.srcImg = frame.srcImg, .timestamp = frame.timestamp, .adrcGain = frame.adrcGain};
    // An array member cannot be initialised from another array, so the area is copied after the
    // rest. The target must be at least as long as the source.
    std::ranges::copy(frame.attentArea, copy.attentArea);
    return copy;
}

}  // namespace

int Ability::runEstMotion(uint32_t id, EstMotion& algo, const ZARNEstMotionProcParam& request,
                          ResultSet& results) {
    MovProcParam param{.master = toMovFrame(request.masterFrame),
                       .deputy = toMovFrame(request.deputyFrame),
                       .uiZoomRatio = request.uiZoomRatio,
                       .devRotation = request.devRotation,
                       .originImgSize = {request.originImgSize[0], request.originImgSize[1]},
                       .prevDeltaEvSafe = request.prevDeltaEvSafe,
                       .seamlessMode = request.seamlessMode,
                       .tagData = results.createTagData(id, kMotionTagCapacity)};
    return runAlgorithm(algo, param, results, FailureText::kMasterParam);
}

}  // namespace zarn
