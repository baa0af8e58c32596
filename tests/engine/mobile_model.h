#pragma once

#include <cmath>
#include <string>

#include "graph_builder.h"

namespace zarn::test {

/// A small network with the layers of a mobile CNN: the input "in", of 8 x 8 x 3 bytes, and the
/// outputs "out" (floats) and "mask".
inline std::string mobileModel(models::Dialect dialect = {}) {
    using namespace models;
    const auto some = [](int count) {
        Values values;
        for (int i = 0; i < count; ++i) {
            values.push_back(std::sin(1.f + i * count));
        }
        return values;
    };
    Graph graph(dialect);
    const Tensor image = graph.input("in", {8, 8, 3}, u8(1 / 128.f, 128));
    const Tensor stem = conv(image, {3, 2, 1}, some(54), some(2));
    const Tensor x = clip(batchNorm(stem, some(2), some(2), some(2), {1, 2}), 0, 6);
    const Tensor block = x + relu(conv(x, {3, 1, 1}, some(18), {}, 2));
    const Tensor gate = hardSigmoid(conv(globalAveragePool(block), {}, some(4)));
    const Tensor gated = graph.node("Mul", {block.name, gate.name}, block.shape);
    const Tensor wide = concat({deconv(gated, {2, 2}, some(8)), resize(maxPool(block, 2), 8, 8)});
    graph.output("mask", sigmoid(scaleShift(channels(wide, 0, 2), {1, 2}, {0, 1}) / 2),
                 i8(1 / 256.f, -128));
    graph.output("out", softmax(gemm(reshape(averagePool(wide, 4), Shape::flat(12)),
                                     {some(12), Values(12, 0.1f)})));
    return graph.serialize();
}

}  // namespace zarn::test
