// The structure of a graph as files write it: nodes in any order, names that repeat, and the faults
// that no order resolves. Whatever the order, a file gives the same result or the same reason.

#include <algorithm>
#include <functional>
#include <numeric>

#include <gmock/gmock.h>
#include <onnx/onnx_pb.h>

#include "mobile_model.h"
#include "support/log_capture.h"
#include "test_net.h"

namespace zarn::test {
namespace {

using namespace models;
using G = onnx::GraphProto&;

// Height, width and channel: four values side by side. rowOf() gives the same row in the file's
// axis order, as [1,1,1,4].
constexpr Shape kRow{1, 4, 1};
const Values kInput{1, 2, 4, 8};

// The node returned lives in the graph, so the caller can go on to add attributes. Without a name
// the node carries an empty one, and the reasons expected below then call it by its output, as in
// "Constant node 'other'".
onnx::NodeProto& addNode(G graph, const std::string& op, const std::vector<std::string>& inputs,
                         const std::string& output, const std::string& name = "") {
    onnx::NodeProto& node = *graph.add_node();
    node.set_op_type(op);
    node.set_name(name);
    node.mutable_input()->Add(inputs.begin(), inputs.end());
    node.add_output(output);
    return node;
}

onnx::TensorProto rowOf(const Values& values) {
    onnx::TensorProto tensor;
    tensor.set_data_type(onnx::TensorProto::FLOAT);
    for (const int64_t dim : {1, 1, 1, 4}) {
        tensor.add_dims(dim);
    }
    tensor.mutable_float_data()->Add(values.begin(), values.end());
    return tensor;
}

void addWeights(G graph, const std::string& name, const Values& values) {
    onnx::TensorProto& tensor = *graph.add_initializer();
    // The assignment replaces the whole message, its name included, so the name has to be set
    // after it.
    tensor = rowOf(values);
    tensor.set_name(name);
}

void addConstant(G graph, const std::string& output, const Values& values) {
    onnx::AttributeProto& value = *addNode(graph, "Constant", {}, output).add_attribute();
    value.set_name("value");
    value.set_type(onnx::AttributeProto::TENSOR);
    *value.mutable_t() = rowOf(values);
}

/// "out" is "in" plus "other", both inputs; `change` adds to it.
onnx::ModelProto sumOfInputs(const std::function<void(G)>& change) {
    // `change` works on the parsed message, and its nodes land behind the sum that may read them;
    // the order as built can thus have a reader ahead of its source.
    Graph builder;
    const Tensor in = builder.input("in", kRow);
    const Tensor other = builder.input("other", kRow);
    builder.output("out", in + other);
    onnx::ModelProto model;
    model.ParseFromString(builder.serialize());
    change(*model.mutable_graph());
    return model;
}

/// Every order of the nodes of a small graph, the file's first.
template <typename Visit>
void forEachOrder(const onnx::ModelProto& model, Visit visit) {
    // next_permutation ends at the last sorted order, so the walk must start from ascending
    // indices to cover all n! orders: four nodes mean 24 visits. Only nodes move; inputs, weights
    // and outputs stay as they are.
    std::vector<int> order(model.graph().node_size());
    std::iota(order.begin(), order.end(), 0);
    do {
        onnx::ModelProto shuffled = model;
        auto& nodes = *shuffled.mutable_graph()->mutable_node();
        nodes.Clear();
        for (const int i : order) {
            *nodes.Add() = model.graph().node(i);
        }
        SCOPED_TRACE(testing::PrintToString(order));
        visit(shuffled.SerializeAsString());
    } while (std::ranges::next_permutation(order).found);
}

/// The reason of a failed load, as the log gives it.
std::string reasonOf(const std::string& bytes) {
    LogCapture capture;
    Net net;
    // A check that goes on after a failure, since the function has a value to return. If the log
    // lacks the expected head, it comes back whole, so that the caller's comparison shows what was
    // logged instead.
    EXPECT_EQ(net.load(descOf(bytes)), 3);
    const std::string log = capture.take();
    const auto head = log.find("cannot load model");
    if (head == std::string::npos) {
        return log;
    }
    // The reason runs from behind the first ": " after the head to the end of that line; later
    // lines are dropped.
    const auto start = log.find(": ", head) + 2;
    return log.substr(start, log.find('\n', start) - start);
}

TEST(NodeOrder, RepeatedNodeNamesComputeAsUniqueOnes) {
    onnx::ModelProto model;
    ASSERT_TRUE(model.ParseFromString(mobileModel()));
    // Each call renames a fresh copy by node index and leaves the wiring alone, so the files
    // differ in nothing but node names.
    const auto named = [&](const std::function<std::string(int)>& nameOf) {
        onnx::ModelProto copy = model;
        auto& nodes = *copy.mutable_graph()->mutable_node();
        for (int i = 0; i < nodes.size(); ++i) {
            nodes[i].set_name(nameOf(i));
        }
        return copy.SerializeAsString();
    };
    const int last = model.graph().node_size() - 1;
    const std::string unique = named([](int i) { return "n" + std::to_string(i); });
    // As tools that join graphs write them, and once with a name that a renaming might choose.
    const std::string repeated[] = {
        named([](int) { return "dup"; }),
        named([&](int i) { return i == last ? "dup (2)" : "dup"; }),
        named([](int i) { return "n" + std::to_string(i % 3); }),
    };

    // 192 values, 0 to 191, so the count fits a byte without wrapping.
    std::vector<uint8_t> input(8 * 8 * 3);
    std::iota(input.begin(), input.end(), uint8_t{0});
    Net expected;
    ASSERT_EQ(expected.load(descOf(unique)), 0);
    const auto result = infer<float, uint8_t>(expected, input);
    for (const std::string& bytes : repeated) {
        Net net;
        ASSERT_EQ(net.load(descOf(bytes)), 0);
        // The inner parentheses keep the macro from splitting its arguments at the comma between
        // the template arguments. The comparison is exact: names must not change even the last
        // bit.
        EXPECT_EQ((infer<float, uint8_t>(net, input)), result);
    }
}

struct Sources {
    const char* name;
    std::function<void(G)> change;
    const char* reason;  ///< none: the file loads, and "other" holds kWeights
};

const Values kWeights{10, 20, 30, 40};

// Each reason is one fixed text for all orders of the nodes, so it cannot depend on which source
// the file lists first.
const Sources kSources[] = {
    {"an input that a Constant node gives", [](G g) { addConstant(g, "other", kWeights); },
     "'other' is given by Constant node 'other' and by the input 'other', but a value has one "
     "source; rename all but one of them"},
    {"an input that a node computes", [](G g) { addNode(g, "Relu", {"in"}, "other", "relu"); },
     "'other' is given by Relu node 'relu' and by the input 'other', but a value has one source; "
     "rename all but one of them"},
    {"weights that a node computes",
     [](G g) {
         // Nothing that leads to "out" reads 'w' or the result of its reader, yet the file is
         // still refused.
         addWeights(g, "w", kWeights);
         addNode(g, "Relu", {"in"}, "w");
         addNode(g, "Add", {"in", "w"}, "unread");
     },
     "'w' is given by Relu node 'w' and by the weights 'w', but a value has one source; rename "
     "all but one of them"},
    {"a value of two nodes",
     [](G g) {
         // Neg is added before Abs, but the reason names Abs first, whichever of them leads in the
         // file.
         addNode(g, "Neg", {"in"}, "a", "neg");
         addNode(g, "Abs", {"in"}, "a", "abs");
         addNode(g, "Add", {"in", "a"}, "unread");
     },
     "'a' is given by Abs node 'abs' and by Neg node 'neg', but a value has one source; rename "
     "all but one of them"},
    {"the first of two such values by name",
     [](G g) {
         // Two values are given twice here, 'other' and 'in', and the reason must pick 'in', the
         // first by name, in every order. Neg also reads the name that it writes, but the double
         // source is what gets reported, not a cycle.
         addConstant(g, "other", kWeights);
         addNode(g, "Neg", {"in"}, "in");
     },
     "'in' is given by Neg node 'in' and by the input 'in', but a value has one source; rename "
     "all but one of them"},
    {"an input listed as weights, as older exporters write them",
     [](G g) { addWeights(g, "other", kWeights); }, nullptr},
};

TEST(NodeOrder, AValueGivenTwiceIsRefusedInTheSameWordsInAnyOrder) {
    for (const Sources& sources : kSources) {
        SCOPED_TRACE(sources.name);
        forEachOrder(sumOfInputs(sources.change), [&](const std::string& bytes) {
            if (sources.reason) {
                EXPECT_EQ(reasonOf(bytes), sources.reason);
                // Ends the visit of this order only; forEachOrder() goes on to the next.
                return;
            }
            Net net;
            ASSERT_EQ(net.load(descOf(bytes)), 0);
            // "other" still stands among the graph's inputs, but its weights supply it, so one
            // input is passed: 1+10, 2+20, 4+30, 8+40.
            EXPECT_EQ(infer(net, kInput), (Values{11, 22, 34, 48}));
        });
    }
}

/// A chain of `length` Relu nodes from "in" to "c<length>", named "chain<i>".
void addChain(G graph, int length) {
    for (int i = 1; i <= length; ++i) {
        addNode(graph, "Relu", {i == 1 ? "in" : "c" + std::to_string(i - 1)},
                "c" + std::to_string(i), "chain" + std::to_string(i));
    }
}

/// Values v0 to v<length - 1>, each computed from the one before; v0 from `from` and the last.
void addCycle(G graph, int length, const std::string& from) {
    const auto value = [](int i) { return "v" + std::to_string(i); };
    // The edge that closes the loop: with length 2, loop0 adds `from` and v1 into v0, and loop1
    // turns v0 into v1. `from` only leads into the cycle and is not on it.
    addNode(graph, "Add", {from, value(length - 1)}, value(0), "loop0");
    for (int i = 1; i < length; ++i) {
        addNode(graph, "Relu", {value(i - 1)}, value(i), "loop" + std::to_string(i));
    }
}

struct Cycle {
    std::function<void(G)> build;
    const char* reason;
};

const Cycle kCycles[] = {
    // The first node of the file waits for the cycle at the end of a long chain.
    {[](G g) {
         // Neither the reader nor the chain is on the cycle, so the reason must name loop0 and not
         // the node where a search might begin.
         addNode(g, "Identity", {"v0"}, "out", "reader");
         addChain(g, 3000);
         addCycle(g, 2, "c3000");
     },
     "Add node 'loop0' reads its own result 'v0' back through 'v1', in a cycle that no order of "
     "the nodes can compute"},
    {[](G g) { addNode(g, "Relu", {"out"}, "out"); },
     "Relu node 'out' reads its own result 'out', in a cycle that no order of the nodes can "
     "compute"},
    {[](G g) {
         // The reader enters the cycle in its middle, at v5, yet the reason starts from loop0. Of
         // the 12 values it spells out v0, then v1 to v5, counts v6 to v10 as "5 more", and closes
         // with v11.
         addNode(g, "Identity", {"v5"}, "out");
         addCycle(g, 12, "in");
     },
     "Add node 'loop0' reads its own result 'v0' back through 'v1', 'v2', 'v3', 'v4', 'v5', 5 "
     "more, 'v11', in a cycle that no order of the nodes can compute"},
};

TEST(NodeOrder, ACycleIsRefusedByANodeOnIt) {
    for (const Cycle& cycle : kCycles) {
        Graph builder;
        builder.input("in", kRow);
        onnx::ModelProto model;
        ASSERT_TRUE(model.ParseFromString(builder.serialize()));
        auto& output = *model.mutable_graph()->add_output();
        // Copies the input's type and shape along with its name, so the rename must follow. The
        // output is declared by hand because no node gives "out" until the case is built.
        output = model.graph().input(0);
        output.set_name("out");
        cycle.build(*model.mutable_graph());
        EXPECT_EQ(reasonOf(model.SerializeAsString()), cycle.reason);
    }
}

}  // namespace
}  // namespace zarn::test
