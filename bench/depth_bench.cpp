/*
 * Registers the rows of the depth abilities and of matting, each handing a request on the drawn
 * frames to abilityWork.
 */
#include "abilities.h"

namespace zarn::bench {
namespace {

const AbilityRow kDepSpe("DepSpe", 2, [] { return abilityWork(kZARNDepSpe, request()); });

const AbilityRow kDepMono("DepMono", 8, [] {
    ZARNCommProcParam sideways = request();
    sideways.devRotation = 90;  // takes both rotations
    return abilityWork(kZARNDepMono, sideways);
});

const AbilityRow kDepBino("DepBino", 16, [] {
    return abilityWork(kZARNDepBino,
                       ZARNDepBinoProcParam{.masterImg = frame(),
                                            .deputyImg = frame(demo::Scene::Moment::kSecond)});
});

const AbilityRow kSegMatting("SegMatting", 3, [] {
    const ZARNCommProcParam forClasses = request();
    // Runs during the setup, so finding the classes is not timed; resultOf keeps the result, so
    // the mask serves every later call.
    const void* classes = resultOf(kZARNCbnSPEBase, &forClasses, kZARNKeySceneClassMap);
    auto sky = request<ZARNSegMattingProcParam>();
    sky.segImg = static_cast<const ZARNSegData*>(classes)->mask;
    sky.segImgType = 1;
    return abilityWork(kZARNSegMatting, sky);
});

}  // namespace
}  // namespace zarn::bench
