#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "algo/base/net_model.h"
#include "graph_builder.h"
#include "support/temp_dir.h"

namespace zarn::test {

/// An inference kind under which the host's buffers have the model's own types.
constexpr uint32_t kOwnTypes = 8;

/// A compiled-in model with the input "in" and the output "out". The bytes are not copied.
inline ModelDesc descOf(const std::string& bytes, uint32_t inference = kOwnTypes) {
    return {.inference = inference,
            .modelSize = bytes.size(),
            .modelBuff = bytes.data(),
            .modelName = "test",
            .sessionName = "cpu_float",
            .iNodeNum = 1,
            .iNodeNames = {"in"},
            .oNodeNum = 1,
            .oNodeNames = {"out"}};
}

inline ModelConfig configOf(const std::string& path, const char* inputs = "in",
                            const char* outputs = "out") {
    ModelConfig cfg;
    std::snprintf(cfg.ModelPath, sizeof cfg.ModelPath, "%s", path.c_str());
    std::snprintf(cfg.INodeList, sizeof cfg.INodeList, "%s", inputs);
    std::snprintf(cfg.ONodeList, sizeof cfg.ONodeList, "%s", outputs);
    return cfg;
}

/// A model that hands its input on.
inline std::string passThrough(models::Shape shape, models::Encoding in = {},
                               models::Encoding out = {}) {
    models::Graph graph;
    graph.output("out", graph.input("in", shape, in), out);
    return graph.serialize();
}

template <typename T>
std::vector<T> contentOf(const qel::POKTBuff& buff) {
    const T* first = static_cast<const T*>(buff.buff);
    return {first, first + buff.buffLen / sizeof(T)};
}

/// Runs a loaded network on its first input and returns its first output.
template <typename Out = float, typename In = float>
std::vector<Out> infer(Net& net, const std::vector<In>& input) {
    const qel::POKTBuff& buff = net.getIBuffs().at(0);
    EXPECT_EQ(input.size() * sizeof(In), static_cast<size_t>(buff.buffLen));
    std::copy_n(input.begin(), std::min(input.size(), buff.buffLen / sizeof(In)),
                static_cast<In*>(buff.buff));
    EXPECT_EQ(net.forward(), 0);
    return contentOf<Out>(net.getOBuffs().at(0));
}

}  // namespace zarn::test
