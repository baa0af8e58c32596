// The scene network: depth, tags and a class map.

#include "bundle.h"
#include "cues.h"

namespace zarn::models {
namespace {

std::string speBase() {
    Graph graph;
    const Tensor rgb = averagePool(graph.input("image", {512, 512, 3}, kUnitBytes), 2);
    graph.output("depth", nearness(rgb), kUnitBytes);

    // A tag is even at a twentieth of the picture, night at a half.
    const Tensor shares =
        globalAveragePool(concat({sky(rgb), greenery(rgb), person(rgb), black(rgb)}));
    graph.output("tags", scaleShift(shares, {40, 40, 40, 10}, {-2, -2, -2, -5}),
                 u8(1 / 16.0f, 128));

    constexpr float kOtherScore = 0.4f;
    const Tensor other = graph.constant({rgb.shape.height, rgb.shape.width, 1}, {kOtherScore});
    graph.output("classes",
                 concat({other, sky(rgb), greenery(rgb), skin(rgb), hair(rgb), clothes(rgb),
                         ball(rgb), white(rgb)}),
                 kUnitBytes);
    return graph.serialize();
}

const Bundled kSpeBase(Place::kShared, "spe_base.onnx", speBase);

}  // namespace
}  // namespace zarn::models
