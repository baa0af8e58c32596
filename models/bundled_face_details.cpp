// Lips, attributes and lighting of a face. What colours cannot tell is left undecided.

#include "bundle.h"
#include "cues.h"

namespace zarn::models {
namespace {

constexpr Encoding kLogits = i8(1 / 16.0f);

/// Takes B, G, R from -1 to 1.
Tensor signedPicture(Graph& graph, int size) {
    return swapRedAndBlue(graph.input("data", {size, size, 3}) * 0.5f + 0.5f);
}

/// The mean of `value` where `cue` holds; 0 without the cue.
Tensor meanOver(const Tensor& cue, const Tensor& value) {
    const Tensor weighted = globalAveragePool(value * cue);
    return weighted / (globalAveragePool(cue) + 1e-4f);
}

/// Two logits, of which the second wins where `value` is above `limit`.
Tensor exceeds(const Tensor& value, float limit, float gain) {
    return mix(value, {{-gain}, {gain}}, {gain * limit, -gain * limit});
}

void undecided(Graph& graph, const std::string& name, int classNum, Encoding encoding = f32()) {
    graph.constantOutput(name, Shape::flat(classNum), {0}, encoding);
}

std::string lipSeg() {
    Graph graph;
    graph.output("lips", lips(signedPicture(graph, 128)));
    return graph.serialize();
}

std::string faceAttr() {
    Graph graph;
    const Tensor rgb = signedPicture(graph, 96);
    const Tensor face = skin(rgb);
    graph.output("skin", (0.5f - meanOver(face, brightness(rgb))) * 4);
    undecided(graph, "gender", 2);
    undecided(graph, "race", 3);
    undecided(graph, "age", 4);
    graph.output("quality", exceeds(1 - globalAveragePool(face), 0.5f, 8));
    undecided(graph, "statue", 2);
    return graph.serialize();
}

/// Six logits, of which a later one wins the darker the skin is.
Tensor skinClasses(const Tensor& darkness) {
    Table weights;
    Values bias;
    for (int k = 0; k < 6; ++k) {  // the tangent of a parabola at the middle of each class
        const float middle = (k + 0.5f) / 6;
        weights.push_back({12 * middle});
        bias.push_back(-6 * middle * middle);
    }
    return mix(darkness, weights, bias);
}

std::string faceLighting() {
    Graph graph;
    const Tensor rgb = swapRedAndBlue(graph.input("data", {128, 128, 3}, kUnitBytes));
    const Tensor face = skin(rgb);
    const Tensor light = brightness(rgb);
    const Tensor level = meanOver(face, light);
    // How much brighter the skin is towards the right and towards the bottom.
    const Tensor ramps = concat({columnRamp(light), rowRamp(light)});
    const Tensor slope = meanOver(face, ramps * (light - level)) * 1000;
    const Tensor around = meanOver(1 - face, light);

    graph.output("features", concat({level, around}), kUnitBytes);
    graph.output("light_position",
                 mix(slope, {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {0, 0}}, {0, 0, 0, 0, 1}), kLogits);
    graph.output("light_source", exceeds(globalAveragePool(sky(rgb)), 0.05f, 8), kLogits);
    graph.output("skin", skinClasses(1 - level), kLogits);
    undecided(graph, "age", 4, kLogits);
    graph.output("quality", exceeds(globalAveragePool(face), 0.1f, 30), kLogits);
    graph.output("light_dazzle", exceeds(level, 0.9f, 12), kLogits);
    graph.output("light_flare", exceeds(globalAveragePool(white(rgb)), 0.1f, 30), kLogits);
    graph.output("light_ratio", mix(abs(level - around), {{0}, {20}, {10}}, {1, -7, -2}), kLogits);
    return graph.serialize();
}

const Bundled kFiles[] = {
    {Place::kShared, "fo_lip_seg.onnx", lipSeg},
    {Place::kShared, "face_attr.onnx", faceAttr},
    {Place::kShared, "pllm_face.onnx", faceLighting},
};

}  // namespace
}  // namespace zarn::models
