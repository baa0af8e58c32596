/*
 * Lists the open-set and classification abilities as benchmark rows that differ in ability and
 * number, all with the default request.
 */
#include "abilities.h"

namespace zarn::bench {
namespace {

Setup onTheScene(uint32_t ability) {
    // Captures the ability by value, because the setup outlives this call.
    return [=] { return abilityWork(ability, request()); };
}

const AbilityRow kRows[] = {
    {"CbnSPEOpenset", 3, onTheScene(kZARNCbnSPEOpenset)},
    {"ClsGlareArc", 2, onTheScene(kZARNClsGlareArc)},
    {"ClsGlareStripe", 2, onTheScene(kZARNClsGlareStripe)},
    {"ClsGlareCenter", 2, onTheScene(kZARNClsGlareCenter)},
    {"ClsImgQuality", 2, onTheScene(kZARNClsImgQuality)},
    {"ClsOpticalNormal", 2, onTheScene(kZARNClsOpticalNormal)},
    {"ClsOpticalStage", 2, onTheScene(kZARNClsOpticalStage)},
};

}  // namespace
}  // namespace zarn::bench
