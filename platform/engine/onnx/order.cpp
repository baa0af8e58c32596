// Exporters, and tools that join the pieces of a graph, do not always write a node after the nodes
// whose results it reads. The importer takes the nodes in the order of the file.

#include <algorithm>
#include <queue>
#include <span>

#include "graph.h"

namespace pokt {
namespace {

/// The source of a value that the graph gives itself, as an input or weights.
constexpr int kGraph = -1;
/// Of a longer cycle, the first values are shown, and the last.
constexpr size_t kMaxShownValues = 6;

/// For each value, the node that gives it, or kGraph. For each node, how many results of other
/// nodes it waits for, and which nodes read its results.
struct Dependencies {
    std::unordered_map<std::string, int> sources;
    std::vector<int> waits;
    std::vector<std::vector<int>> readers;
};

std::string quoted(const std::string& name) {
    return "'" + name + "'";
}

/// Names every source of the value, in an order that does not depend on the file's.
[[noreturn]] void refuseSources(const onnx::GraphProto& graph, const std::string& value) {
    std::vector<std::string> sources;
    const auto isValue = [&](const auto& item) { return item.name() == value; };
    // Older exporters list the weights among the inputs as well: such an input is the weights.
    auto unlisted = std::ranges::count_if(graph.initializer(), isValue);
    for (const auto& input : graph.input()) {
        if (isValue(input) && unlisted-- <= 0) {
            sources.push_back("the input " + quoted(value));
        }
    }
    for (const auto& tensor : graph.initializer()) {
        if (isValue(tensor)) {
            sources.push_back("the weights " + quoted(value));
        }
    }
    for (const onnx::NodeProto& node : graph.node()) {
        for (const std::string& output : node.output()) {
            if (output == value) {
                sources.push_back(describe(node));
            }
        }
    }
    std::ranges::sort(sources);
    std::string list = sources[0];
    for (size_t i = 1; i < sources.size(); ++i) {
        list.append(" and by ").append(sources[i]);
    }
    refuse(quoted(value), " is given by ", list,
           ", but a value has one source; rename all but one of them");
}

/// The source of each value. Of the values given twice, the first by name is refused, so that the
/// reason does not change with the order of the nodes.
std::unordered_map<std::string, int> sourcesOf(const onnx::GraphProto& graph) {
    std::unordered_map<std::string, int> sources;
    std::vector<const std::string*> repeated;
    for (const auto& tensor : graph.initializer()) {
        if (!sources.emplace(tensor.name(), kGraph).second) {
            repeated.push_back(&tensor.name());
        }
    }
    Names inputs;
    for (const auto& input : graph.input()) {
        sources.emplace(input.name(), kGraph);  // it may be listed among the weights too
        if (!inputs.insert(input.name()).second) {
            repeated.push_back(&input.name());
        }
    }
    for (int i = 0; i < graph.node_size(); ++i) {
        for (const std::string& value : graph.node(i).output()) {
            if (!value.empty() && !sources.emplace(value, i).second) {
                repeated.push_back(&value);
            }
        }
    }
    if (!repeated.empty()) {
        refuseSources(graph, **std::ranges::min_element(
                                 repeated, [](const auto* a, const auto* b) { return *a < *b; }));
    }
    return sources;
}

Dependencies dependenciesOf(const onnx::GraphProto& graph) {
    const int nodeNum = graph.node_size();
    Dependencies dependencies{sourcesOf(graph), std::vector<int>(nodeNum),
                              std::vector<std::vector<int>>(nodeNum)};
    for (int i = 0; i < nodeNum; ++i) {
        for (const std::string& value : graph.node(i).input()) {
            if (value.empty()) {  // an operand left out
                continue;
            }
            const auto source = dependencies.sources.find(value);
            if (source == dependencies.sources.end()) {
                refuse(describe(graph.node(i)), " reads '", value,
                       "', which is neither an input, nor weights, nor the result of a node");
            }
            if (source->second != kGraph) {
                dependencies.readers[source->second].push_back(i);
                ++dependencies.waits[i];
            }
        }
    }
    return dependencies;
}

/// One step back along a cycle: a node, and the value that it reads from the next.
struct Link {
    int node;
    const std::string* value;
};

/// Every node still waiting reads the result of another, so a walk back from one comes round.
std::vector<Link> cycleOf(const onnx::GraphProto& graph, const Dependencies& dependencies) {
    const std::vector<int>& waits = dependencies.waits;
    const auto isWaiting = [&](const std::string& value) {
        const auto source = dependencies.sources.find(value);
        return source != dependencies.sources.end() && source->second != kGraph &&
               waits[source->second] > 0;
    };
    int node =
        static_cast<int>(std::ranges::find_if(waits, [](int n) { return n > 0; }) - waits.begin());
    std::vector<int> steps(graph.node_size(), -1);  // to each node on the walk
    std::vector<Link> walk;
    while (steps[node] < 0) {
        steps[node] = static_cast<int>(walk.size());
        const auto& operands = graph.node(node).input();
        const std::string& value = *std::find_if(operands.begin(), operands.end(), isWaiting);
        walk.push_back({node, &value});
        node = dependencies.sources.at(value);
    }
    walk.erase(walk.begin(), walk.begin() + steps[node]);
    return walk;
}

/// "'a', 'b', 40 more, 'z'"
std::string listOf(std::span<const std::string> values) {
    const size_t hidden = values.size() > kMaxShownValues ? values.size() - kMaxShownValues : 0;
    std::string list;
    for (size_t i = 0; i < values.size(); ++i) {
        if (hidden > 0 && i == kMaxShownValues - 1) {
            list.append(", ").append(std::to_string(hidden)).append(" more");
            i += hidden;
        }
        list.append(i == 0 ? "" : ", ").append(quoted(values[i]));
    }
    return list;
}

/// Names the node of the cycle that comes first in the file, and the values from its result on.
[[noreturn]] void refuseCycle(const onnx::GraphProto& graph, const Dependencies& dependencies) {
    const std::vector<Link> cycle = cycleOf(graph, dependencies);
    const auto size = std::ssize(cycle);
    const auto first = std::ranges::min_element(cycle, {}, &Link::node) - cycle.begin();
    std::vector<std::string> values;  // in the order in which they would be computed
    for (auto back = size; back > 0; --back) {
        values.push_back(*cycle[(first + back - 1) % size].value);
    }
    const std::string rest = listOf(std::span(values).subspan(1));
    refuse(describe(graph.node(cycle[first].node)), " reads its own result ", quoted(values[0]),
           rest.empty() ? "" : " back through " + rest,
           ", in a cycle that no order of the nodes can compute");
}

}  // namespace

void sortNodes(onnx::GraphProto& graph) {
    Dependencies dependencies = dependenciesOf(graph);
    std::vector<int>& waits = dependencies.waits;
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
        for (const int reader : dependencies.readers[order.back()]) {
            if (--waits[reader] == 0) {
                ready.push(reader);
            }
        }
    }
    if (std::ssize(order) < graph.node_size()) {
        refuseCycle(graph, dependencies);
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
