#pragma once

// An ability's row: its time outside the networks on the drawn scene as a 1920x1080 NV21 frame, in
// units of U, through the exported functions and on the bundled models.
//
//     const AbilityRow kSky("SegSky", 2, [] { return abilityWork(kZARNSegSky, request()); });

#include <memory>

#include "demo/scene.h"
#include "harness.h"

namespace zarn::bench {

struct AbilityRow : Row {
    AbilityRow(const std::string& name, double targetInU, const Setup& ours);
};

/// The scene that `frame` shows; its face is 300 pixels high.
const demo::Scene& scene();
VImageF frame(demo::Scene::Moment moment = demo::Scene::Moment::kFirst);

template <typename Request = ZARNCommProcParam>
Request request() {
    return {.srcImg = frame(), .uiZoomRatio = 1, .devRotation = 0};
}

/// Runs an ability once, for results that another one needs. They stay valid to the end of the run.
const void* resultOf(uint32_t ability, const void* request, uint32_t dataKey);

/// Calls an ability again and again in one session that has `formerCalls` behind it. What the
/// request points to must outlive the work.
Work oldSessionWork(uint32_t ability, const void* request, int formerCalls);

/// `request` is kept alive by the work; what it points to must outlive it.
Work abilityWork(uint32_t ability, const std::shared_ptr<const void>& request);

template <typename Request>
Work abilityWork(uint32_t ability, const Request& request) {
    return abilityWork(ability, std::shared_ptr<const void>(std::make_shared<Request>(request)));
}

}  // namespace zarn::bench
