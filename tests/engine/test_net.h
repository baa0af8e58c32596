/*
 * Builds a trivial model and moves typed values through a loaded network's buffers for the engine
 * tests. infer() fills the first input, runs the network and has contentOf() copy the first
 * output, so results stay valid after later runs. Further outputs can be read with contentOf()
 * once infer() has returned.
 */
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "algo/base/net_model.h"
#include "graph_builder.h"
#include "model_records.h"

namespace zarn::test {

/// A model that hands its input on.
inline std::string passThrough(models::Shape shape, models::Encoding in = {},
                               models::Encoding out = {}) {
    models::Graph graph;
    graph.output("out", graph.input("in", shape, in), out);
    return graph.serialize();
}

template <typename T>
std::vector<T> contentOf(const qel::POKTBuff& buff) {
    // The buffer length is in bytes: 8 bytes give two floats or eight uint8_t.
    const T* first = static_cast<const T*>(buff.buff);
    return {first, first + buff.buffLen / sizeof(T)};
}

/// Runs a loaded network on its first input and returns its first output.
template <typename Out = float, typename In = float>
std::vector<Out> infer(Net& net, const std::vector<In>& input) {
    const qel::POKTBuff& buff = net.getIBuffs().at(0);
    EXPECT_EQ(input.size() * sizeof(In), static_cast<size_t>(buff.buffLen));
    // The size check above does not stop the test, so the copy is limited to what the buffer
    // holds.
    std::copy_n(input.begin(), std::min(input.size(), buff.buffLen / sizeof(In)),
                static_cast<In*>(buff.buff));
    EXPECT_EQ(net.forward(), 0);
    return contentOf<Out>(net.getOBuffs().at(0));
}

}  // namespace zarn::test
