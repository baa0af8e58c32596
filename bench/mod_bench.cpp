/*
 * Times DetMod at two rotation settings and DetFacePose on the drawn face.
 */
#include "abilities.h"

namespace zarn::bench {
namespace {

Work detect(int rotation) {
    ZARNCommProcParam param = request();
    param.devRotation = rotation;
    return abilityWork(kZARNDetMod, param);
}

Work pose() {
    // Static because the request keeps its address, and the calls come after pose has returned.
    static VRect face = scene().face();
    auto param = request<ZARNDetFacePoseProcParam>();
    param.faceNum = 1;
    param.faceBoxes = &face;
    return abilityWork(kZARNDetFacePose, param);
}

const AbilityRow kOneAngle("DetMod", 2, [] { return detect(0); });
const AbilityRow kFourAngles("DetMod, no rotation", 2, [] { return detect(-1); });
const AbilityRow kPose("DetFacePose", 1, pose);

}  // namespace
}  // namespace zarn::bench
