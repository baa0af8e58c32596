/*
 * Times the abilities that take a face with landmarks, which an untimed run of DetFaceOutline
 * supplies during the setup.
 */
#include "abilities.h"

namespace zarn::bench {
namespace {

/// The drawn face with the landmarks that DetFaceOutline finds.
ZARNFaceInfo faceWithLandmarks() {
    VRect box = scene().face();
    auto outline = request<ZARNDetFaceOutlineProcParam>();
    outline.faceNum = 1;
    outline.faceBoxes = &box;
    const auto* found = static_cast<const ZARNObjPtsData*>(
        resultOf(kZARNDetFaceOutline, &outline, kZARNDetFaceOutline));
    // keyPoints still points into the detector's result, which resultOf keeps to the end of the
    // run.
    return {.l = box.left,
            .t = box.top,
            .r = box.right,
            .b = box.bottom,
            .pntNum = static_cast<int32_t>(found->keyPoints[0].pntNum),
            .keyPoints = found->keyPoints[0].points};
}

template <typename Request = ZARNClsFaceProcParam>
Work workOnFace(uint32_t ability) {
    // Static because the request stores its address and is used after this function returns. Each
    // Request type has its own copy, so the two classifier rows share one detection and the lip
    // row makes another.
    static ZARNFaceInfo face = faceWithLandmarks();
    auto details = request<Request>();
    details.faceNum = 1;
    details.faces = &face;
    return abilityWork(ability, details);
}

const AbilityRow kLips("SegPortraitLip", 1,
                       [] { return workOnFace<ZARNSegPortraitLipProcParam>(kZARNSegPortraitLip); });
const AbilityRow kAttributes("ClsFaceAttr", 1, [] { return workOnFace(kZARNClsFaceAttr); });
const AbilityRow kLighting("ClsFacePllm", 1, [] { return workOnFace(kZARNClsFacePllm); });

}  // namespace
}  // namespace zarn::bench
