// Roll, yaw, pitch and face mask, from where the eyes and the lips lie in the face.

#include <numbers>

#include "bundle.h"
#include "cues.h"

namespace zarn::models {
namespace {

constexpr Encoding kRollUnits = i8(1 / 100.0f);
constexpr Encoding kPoseUnits = i8(1 / 36.0f);
constexpr Encoding kLogits = i8(1 / 16.0f);

Tensor faceCrop(Graph& graph) {
    return swapRedAndBlue(graph.input("data", {64, 64, 3}, kUnitBytes));
}

/// x and y of a cue's centre, from 0 to 1; without the cue, the middle of the row `usualY`.
Tensor centreOf(const Tensor& cue, float usualY) {
    constexpr float kTrace = 1e-5f;
    const Tensor moments = globalAveragePool(concat({columnRamp(cue), rowRamp(cue)}) * cue);
    const Tensor traced = scaleShift(moments, {1, 1}, {0.5f * kTrace, usualY * kTrace});
    return traced / (globalAveragePool(cue) + kTrace);
}

Tensor lipsCentre(const Tensor& rgb) {
    return centreOf(lips(rgb), 0.71f);
}

Tensor faceCentre(const Tensor& rgb) {
    return centreOf(skinOrLips(rgb), 0.5f);
}

// ---- Roll --------------------------------------------------------------------------------------

/// A vector from the middle of the face towards the chin.
Tensor chinward(Graph& graph) {
    const Tensor rgb = faceCrop(graph);
    const Tensor mouth = lipsCentre(rgb);
    return mouth - faceCentre(rgb);
}

/// The angle from the direction `along` towards the direction `across`, in units of 50 degrees.
Tensor angleOf(const Tensor& vector, const Values& along, const Values& across) {
    const Tensor rise = mix(vector, {across});
    const Tensor slope = rise / (relu(mix(vector, {along})) + 1e-4f);
    // The arc tangent, to within a degree up to 50 degrees.
    const Tensor bounded = clip(slope, -1.2f, 1.2f);
    const Tensor radians = bounded / (bounded * bounded * 0.28f + 1);
    return radians * (180 / std::numbers::pi_v<float> / 50);
}

const Values kDown{0, 1}, kUp{0, -1}, kRight{1, 0}, kLeft{-1, 0};

std::string faceRoll1Angle() {
    Graph graph;
    graph.output("reg_roll_fc2", angleOf(chinward(graph), kDown, kRight), kRollUnits);
    return graph.serialize();
}

std::string faceRoll4Angle() {
    Graph graph;
    const Tensor chin = chinward(graph);
    graph.output("conv2d/72", angleOf(chin, kLeft, kDown), kRollUnits);
    graph.output("conv2d/73", angleOf(chin, kRight, kUp), kRollUnits);
    graph.output("conv2d/74", angleOf(chin, kUp, kRight), kRollUnits);
    graph.output("conv2d/75", angleOf(chin, kDown, kRight), kRollUnits);
    graph.output("conv2d/87", mix(chin, {kUp, kRight, kLeft}) * 20, kLogits);
    graph.output("conv2d/90", mix(chin, {kDown, kRight, kLeft}) * 20, kLogits);
    graph.output("conv2d/93", mix(chin, {kDown, kUp}) * 20, kLogits);
    return graph.serialize();
}

// ---- Yaw, pitch and mask -----------------------------------------------------------------------

Tensor dot(const Tensor& a, const Tensor& b) {
    return mix(a * b, {{1, 1}});
}

std::string facePoseMask() {
    Graph graph;
    const Tensor rgb = faceCrop(graph);
    const Tensor eyes = centreOf(white(rgb), 0.43f);
    const Tensor mouth = lipsCentre(rgb);

    // A turned head has its features off the middle: measured in eyes-to-mouth distances, along and
    // across that line, so that the roll does not matter.
    constexpr float kDegreesPerDistance = 90;
    constexpr float kDropAtRest = 0.24f;
    const Tensor down = mouth - eyes;
    const Tensor middle = (eyes + mouth) * 0.5f;
    const Tensor offset = middle - faceCentre(rgb);
    const Tensor shift = offset / (dot(down, down) + 1e-4f);
    const Tensor yaw = dot(shift, mix(down, {kDown, kLeft})) * kDegreesPerDistance;
    const Tensor pitch = (dot(shift, down) - kDropAtRest) * kDegreesPerDistance;

    graph.output("fc_cls_output", mix(yaw, {{0.2f}, {0}, {-0.2f}}, {-8, 0, -8}), kLogits);
    graph.output("reg_1_fc2", (yaw - 60) / 30, kPoseUnits);
    graph.output("reg_2_fc2", yaw / 40, kPoseUnits);
    graph.output("reg_3_fc2", (yaw + 60) / 30, kPoseUnits);
    graph.output("reg_4_fc2", pitch / 60, kPoseUnits);

    // A face whose lips cannot be seen wears a mask.
    graph.output("fc_cls_mask_output", mix(globalAveragePool(lips(rgb)), {{1000}, {0}}, {0, 3}),
                 kLogits);
    return graph.serialize();
}

const Bundled kFiles[] = {
    {Place::kEmbedded, "FaceRoll1Angle.onnx", faceRoll1Angle},
    {Place::kEmbedded, "FaceRoll4Angle.onnx", faceRoll4Angle},
    {Place::kEmbedded, "FacePoseMask.onnx", facePoseMask},
};

}  // namespace
}  // namespace zarn::models
