// The depth networks and the matting of one segment.

#include "bundle.h"
#include "cues.h"

namespace zarn::models {
namespace {

/// Keeps a share of nothing from being divided by.
constexpr float kTiny = 1e-4f;

std::string speDep() {
    Graph graph;
    const Tensor rgb = graph.input("image", {256, 256, 3}, kUnitBytes);
    graph.output("depth", nearness(rgb), kUnitBytes);
    return graph.serialize();
}

std::string monoDep() {
    Graph graph;
    // The zero points of a uint16 input put back the means that the library takes off.
    const Tensor rgb = averagePool(graph.input("image", {512, 512, 3}, u16(1 / 65535.0f)), 2);
    graph.output("depth", resize(nearness(rgb), 512, 512), u16(1 / 10000.0f));
    return graph.serialize();
}

/// Where a mask's centre lies, from 0 at the left edge to 1 at the right one.
Tensor centreColumn(const Tensor& mask) {
    const Tensor weighted = globalAveragePool(mask * columnRamp(mask));
    return weighted / (globalAveragePool(mask) + kTiny);
}

/// A person's disparity is how far apart they stand in the two frames; the ground's is a guess.
std::string binoDep(bool deviceIsUpright) {
    constexpr Shape kFrame{384, 640, 3};
    constexpr float kNearestGround = 20;  // pixels
    Graph graph;
    const auto frame = [&](const char* name) {
        return averagePool(graph.input(name, kFrame, kUnitBytes), 2);
    };
    const Tensor inLeft = person(frame("left"));
    const Tensor inRight = person(frame("right"));
    const Tensor guide = frame("guide");

    // The frames come upside down. On its side, the device could have the ground at either edge.
    const Tensor land = (1 - sky(guide)) * kNearestGround;
    const Tensor ground = deviceIsUpright ? land * (1 - rowRamp(guide)) : land * 0.5f;
    const Tensor leftCentre = centreColumn(inLeft);
    const Tensor parallax = abs(leftCentre - centreColumn(inRight)) * kFrame.width;
    const Tensor disparity = max(ground, inLeft * parallax);
    graph.output("shift", resize(0 - disparity, kFrame.height, kFrame.width));
    return graph.serialize();
}

/// Keeps the inside of the segment, and near its edge what has the colour of the segment there.
std::string speMat() {
    constexpr Window kNeighbours{5, 1, 2};
    Graph graph;
    const Tensor input = averagePool(graph.input("image_mask", {512, 512, 4}, kUnitBytes), 2);
    const Tensor rgb = channels(input, 0, 3);
    const Tensor mask = channels(input, 3);

    const Tensor share = averagePool(mask, kNeighbours);
    const Tensor colourSum = averagePool(rgb * mask, kNeighbours);
    const Tensor segmentColour = colourSum / (share + kTiny);
    const Tensor alike = clip(mix(abs(rgb - segmentColour), {{-4, -4, -4}}, {1.6f}), 0, 1);
    const Tensor inside = clip(share * 8 - 7, 0, 1);
    const Tensor nearby = clip(share * 5 - 1, 0, 1);
    graph.output("matte", resize(max(inside, nearby * alike), 512, 512), kUnitBytes);
    return graph.serialize();
}

const Bundled kSpeDep(Place::kShared, "spe_dep.onnx", speDep);
const Bundled kMonoDep(Place::kShared, "mono_dep.onnx", monoDep);
const Bundled kBinoDepSideways(Place::kShared, "bino_dep_0.onnx", [] { return binoDep(false); });
const Bundled kBinoDepUpright(Place::kShared, "bino_dep_1.onnx", [] { return binoDep(true); });
const Bundled kSpeMat(Place::kShared, "spe_mat.onnx", speMat);

}  // namespace
}  // namespace zarn::models
