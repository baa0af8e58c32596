// The three kinds of depth, and the matte of the sky.

#include "pipeline.h"

namespace demo {
namespace {

constexpr int kSkyClass = 1;

template <typename Request>
void showDepthMap(Pipeline& pipeline, const char* name, uint32_t ability, const Request& request) {
    pipeline.run(name, ability, request, [&](const Result& result) {
        const VImageF& depth = result.get<ZARNDepData>(ability).depth;
        pipeline.save(name, Picture::ofGray(depth));
        const auto inRow = [&](int y) { return sampleAt(depth, depth.width / 2, y); };
        return text("%dx%d map, %d near the top, %d near the bottom", depth.width, depth.height,
                    inRow(depth.height / 8), inRow(depth.height * 7 / 8));
    });
}

}  // namespace

void showDepth(Pipeline& pipeline) {
    showDepthMap(pipeline, "DepSpe", kZARNDepSpe, pipeline.request());
    showDepthMap(pipeline, "DepMono", kZARNDepMono, pipeline.request());
    showDepthMap(
        pipeline, "DepBino", kZARNDepBino,
        ZARNDepBinoProcParam{
            .masterImg = pipeline.frame(), .deputyImg = pipeline.secondFrame(), .uiZoomRatio = 1});
}

void showSegmentMatte(Pipeline& pipeline) {
    if (!pipeline.found.classMap.data[0]) {
        Pipeline::skip("SegMatting", "needs the class map of CbnSPEBase");
        return;
    }
    auto request = pipeline.request<ZARNSegMattingProcParam>();
    request.segImg = pipeline.found.classMap;
    request.segImgType = kSkyClass;
    pipeline.run("SegMatting", kZARNSegMatting, request, [&](const Result& result) {
        const VImageF& matte = result.get<ZARNSegData>(kZARNSegMatting).mask;
        Picture tinted = pipeline.picture();
        tinted.tint(matte, UINT8_MAX, {255, 120, 40});
        pipeline.save("SegMatting", tinted);
        return text("the sky's matte covers %.0f%%", percentNear(matte, UINT8_MAX));
    });
}

}  // namespace demo
