// The open-set classifier: its network, its boosters and its projection tables.

#include <random>

#include "booster_file.h"
#include "bundle.h"
#include "cues.h"

namespace zarn::models {
namespace {

constexpr int kFeatureNum = 1024;
constexpr int kProjectedNum = 512;

/// Evenly spread, and the same with every standard library.
Values noise(unsigned seed, int count, float low, float high) {
    constexpr auto kEnd = static_cast<float>(std::minstd_rand::modulus);
    std::minstd_rand random(seed);
    random.discard(2);  // the first numbers of a small seed are small too
    Values values(count);
    for (float& value : values) {
        value = low + (high - low) * (static_cast<float>(random()) / kEnd);
    }
    return values;
}

std::string tableFile(const Values& values) {
    return {reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float)};
}

std::string speOpenset() {
    constexpr Encoding kLogits = u8(1 / 16.0f, 128);
    Graph graph;
    const Tensor rgb = averagePool(graph.input("image", {224, 224, 3}, kUnitBytes), 8);
    const Tensor shares =
        globalAveragePool(concat({sky(rgb), greenery(rgb), clothes(rgb), ball(rgb)}));

    // Outdoors from a fifth of the picture on, people from a twentieth.
    graph.output("classes", mix(shares, {{10, 10, 0, 0}, {0, 0, 40, 0}}, {-2, -2}), kLogits);

    // The first features are the four cues by themselves, and the others are blends of them.
    Table weights = {{20, 0, 0, 0}, {0, 20, 0, 0}, {0, 0, 40, 0}, {0, 0, 0, 500}};
    Values bias(weights.size(), -2);
    while (weights.size() < kFeatureNum) {
        weights.push_back(noise(weights.size(), shares.shape.channels, -8, 8));
    }
    bias.resize(kFeatureNum);
    graph.output("features", mix(shares, weights, bias), kLogits);
    return graph.serialize();
}

/// Each ensemble has a tree that asks for two of its features, and one that knows better.
std::string boosters() {
    // Sky and greenery, but not when a person fills the picture.
    const Ensemble landscape{.name = "landscape",
                             .featureNum = 3,
                             .roots = {0, 2},
                             .nodes = {{0, 0.5f, 0, 1}, {1, 0.5f, 0, -1}, {2, 0.99f, -2, -3}},
                             .leaves = {-2, 3, 0.5f, -4},
                             .bases = {-0.5f}};
    // A person and a ball, more surely on a meadow.
    const Ensemble ballGame{.name = "ball_game",
                            .featureNum = 3,
                            .roots = {0, 2},
                            .nodes = {{1, 0.5f, 0, 1}, {2, 0.5f, 0, -1}, {0, 0.5f, -2, -3}},
                            .leaves = {-3, 2, -0.5f, 1},
                            .bases = {-0.5f}};
    return boosterFile({landscape, ballGame});
}

/// A random projection keeps distances roughly as they are; each row is about 0.9 long.
std::string weightTable() {
    return tableFile(noise(1, kProjectedNum * kFeatureNum, -0.05f, 0.05f));
}

std::string offsetTable() {
    return tableFile(noise(2, kFeatureNum, 0, 1));
}

const Bundled kNetwork(Place::kShared, "spe_openset.onnx", speOpenset);
const Bundled kBoosters(Place::kShared, "spe_openset_boosters.bin", boosters);
const Bundled kWeights(Place::kEmbedded, "OpensetWeights.bin", weightTable);
const Bundled kOffsets(Place::kEmbedded, "OpensetOffsets.bin", offsetTable);

}  // namespace
}  // namespace zarn::models
