// The network of portrait matting.

#include "bundle.h"
#include "cues.h"

namespace zarn::models {
namespace {

/// Near the edge of the given mask, the picture's colours decide what belongs to the person.
std::string portraitMatting() {
    constexpr int kSide = 512;
    Graph graph;
    const Tensor rgb = graph.input("image", {kSide, kSide, 3}, kUnitBytes);
    const Tensor guide = graph.input("mask", {kSide, kSide, 1}, kUnitBytes);

    constexpr int kCell = 8;
    constexpr Window kReach{3, 1, 1};
    const Tensor cells = averagePool(guide, kCell);
    const auto spread = [&](const Tensor& mask) {
        return resize(maxPool(mask, kReach), kSide, kSide);
    };
    const Tensor maybe = spread(hardSigmoid(cells, 4, 0));
    const Tensor surely = 1 - spread(hardSigmoid(cells, -4, 4));

    const Tensor face = skin(rgb);
    const Tensor head = face + hair(rgb);
    const Tensor coloured = clip(head + clothes(rgb), 0, 1);
    const Tensor alpha = averagePool(max(surely, coloured * maybe), kReach);
    graph.output("alpha", alpha, kUnitBytes);
    graph.output("trimap", hardSigmoid(alpha, 16, -7.5f), kUnitBytes);
    return graph.serialize();
}

const Bundled kPortraitMatting(Place::kShared, "aiseg_pm.onnx", portraitMatting);

}  // namespace
}  // namespace zarn::models
