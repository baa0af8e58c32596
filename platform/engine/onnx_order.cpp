// Exporters, and tools that join the pieces of a graph, do not always write a node after the nodes
// whose results it reads. The importer takes the nodes in the order of the file.

#include <algorithm>
#include <queue>

#include "onnx_graph.h"

namespace pokt {
namespace {

/// For each node, how many results of other nodes it waits for, and which nodes read its results.
struct Dependencies {
    std::vector<int> waits;
    std::vector<std::vector<int>> readers;
};

Dependencies dependenciesOf(const onnx::GraphProto& graph) {
    const int nodeNum = graph.node_size();
    std::unordered_map<std::string, int> producers;
    for (int i = 0; i < nodeNum; ++i) {
        for (const std::string& value : graph.node(i).output()) {
            producers.emplace(value, i);
        }
    }
    Names given{""};  // an empty name is an operand left out
    for (const auto& input : graph.input()) {
        given.insert(input.name());
    }
    for (const auto& tensor : graph.initializer()) {
        given.insert(tensor.name());
    }
    Dependencies dependencies{std::vector<int>(nodeNum), std::vector<std::vector<int>>(nodeNum)};
    for (int i = 0; i < nodeNum; ++i) {
        for (const std::string& value : graph.node(i).input()) {
            if (given.contains(value)) {
                continue;
            }
            const auto producer = producers.find(value);
            if (producer == producers.end()) {
                refuse(describe(graph.node(i)), " reads '", value,
                       "', which is neither an input, nor weights, nor the result of a node");
            }
            dependencies.readers[producer->second].push_back(i);
            ++dependencies.waits[i];
        }
    }
    return dependencies;
}

}  // namespace

void sortNodes(onnx::GraphProto& graph) {
    auto [waits, readers] = dependenciesOf(graph);
    // The ready node that comes first in the file goes next, so that a sorted graph stays as it is.
    std::priority_queue<int, std::vector<int>, std::greater<>> ready;
    for (int i = 0; i < graph.node_size(); ++i) {
        if (waits[i] == 0) {
            ready.push(i);
        }
    }
    std::vector<int> order;
    order.reserve(graph.node_size());
    while (!ready.empty()) {
        order.push_back(ready.top());
        ready.pop();
        for (const int reader : readers[order.back()]) {
            if (--waits[reader] == 0) {
                ready.push(reader);
            }
        }
    }
    if (std::ssize(order) < graph.node_size()) {
        const auto stuck = std::ranges::find_if(waits, [](int count) { return count > 0; });
        refuse("its nodes read each other's results in a cycle, as ",
               describe(graph.node(static_cast<int>(stuck - waits.begin()))), " does");
    }
    if (std::ranges::is_sorted(order)) {
        return;
    }
    std::vector<onnx::NodeProto> nodes(graph.node().begin(), graph.node().end());
    graph.clear_node();
    for (const int i : order) {
        *graph.add_node() = std::move(nodes[i]);
    }
}

}  // namespace pokt
