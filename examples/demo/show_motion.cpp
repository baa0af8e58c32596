// Motion between the two frames.

#include "pipeline.h"

namespace demo {

// Asks EstMotion whether anything moved from the first frame to the second, and turns its single
// tag into a sentence.
void showMotion(Pipeline& pipeline) {
    // Motion is judged as a speed, so this gap of about 1/30 s affects the verdict.
    constexpr int64_t kFrameIntervalNs = 33'333'333;
    const ZARNEstMotionProcParam request{
        .masterFrame = {.srcImg = pipeline.frame(), .timestamp = 0},
        .deputyFrame = {.srcImg = pipeline.secondFrame(), .timestamp = kFrameIntervalNs},
        .uiZoomRatio = 1};
    pipeline.run("EstMotion", kZARNEstMotion, request, [](const Result& result) {
        const bool hasMoved = result.get<ZARNTagData>(kZARNEstMotion).tags[0].value == 1;
        return std::string(hasMoved ? "something moved" : "nothing moved") + " between the frames";
    });
}

}  // namespace demo
