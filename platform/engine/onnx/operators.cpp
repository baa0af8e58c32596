// The operators that the engine takes, and the settings in which OpenCV computes them rightly.

#include <algorithm>

#include "graph.h"

namespace pokt {
namespace {

/// Which operands may descend from an input. The importer crashes on some other choices.
enum class Feed {
    kFirst,        ///< the first must, and no other may
    kFirstOrNone,  ///< the importer also folds it over constants
    kAny,
};

struct OperatorGroup {
    Feed feed;
    std::string_view names;  ///< each between spaces
};

// The literals of a group join into one string, so each starts with a space and the last ends with
// one; without it the name at a seam could not be found.
constexpr OperatorGroup kOperators[] = {
    {Feed::kFirst,
     " Conv ConvTranspose Gemm BatchNormalization InstanceNormalization Resize Upsample Pad Split"
     " DepthToSpace SpaceToDepth MaxPool AveragePool GlobalMaxPool GlobalAveragePool ReduceMean"
     " ReduceMax ReduceSum Softmax LogSoftmax Relu LeakyRelu PRelu Elu Clip Sigmoid HardSigmoid"
     " HardSwish Softplus Tanh Abs Neg Exp Log Sqrt Erf Pow Reciprocal Dropout "},
    {Feed::kFirstOrNone,
     " Constant Identity Cast Shape Reshape Flatten Squeeze Unsqueeze Transpose Slice Gather "},
    {Feed::kAny, " Add Sub Mul Div Max Min Sum MatMul Concat "},
};

/// The values that descend from an input. The size of a value is known at load, so a Shape node
/// starts a constant.
Names descendantsOfInputs(const onnx::GraphProto& graph) {
    Names computed;
    for (const onnx::ValueInfoProto& input : graph.input()) {
        computed.insert(input.name());
    }
    // One pass is enough only if each node stands after the nodes whose results it reads, the
    // order that sortNodes gives.
    for (const onnx::NodeProto& node : graph.node()) {
        const bool readsComputed =
            std::any_of(node.input().begin(), node.input().end(),
                        [&](const auto& name) { return computed.contains(name); });
        // With x an input, Shape(x) stays out of the set, and so does a Gather that reads only
        // that shape and constants. A Reshape of x to the result then has one computed operand,
        // its first.
        if (readsComputed && node.op_type() != "Shape") {
            computed.insert(node.output().begin(), node.output().end());
            // A result left out has an empty name. Were it kept, a later node with an operand left
            // out would seem to read a computed value.
            computed.erase("");
        }
    }
    return computed;
}

/// For a node that computes a constant: the first operand of a computing node that it leads to.
std::string constantUse(const onnx::GraphProto& graph, int constantNode, const Names& computed) {
    Names leads(graph.node(constantNode).output().begin(), graph.node(constantNode).output().end());
    // The search follows the constant through further constant nodes, whose results join the
    // leads, until a computing node reads one. It returns an empty string if none does.
    for (int i = constantNode + 1; i < graph.node_size(); ++i) {
        const onnx::NodeProto& node = graph.node(i);
        const auto read = std::find_if(node.input().begin(), node.input().end(),
                                       [&](const auto& name) { return leads.contains(name); });
        if (read == node.input().end()) {
            continue;
        }
        if (computed.contains(node.output(0))) {
            return describeOperand(node, static_cast<int>(read - node.input().begin()));
        }
        leads.insert(node.output().begin(), node.output().end());
    }
    return {};
}

// The most specific reason wins: a foreign domain, then a constant operand that could be exported
// ready-made, then the bare operator. Each path must end in a refusal, because feedOf goes on to
// read the group it did not find.
void refuseOperator(const onnx::GraphProto& graph, int index, const Names& computed) {
    const onnx::NodeProto& node = graph.node(index);
    if (!isStandard(node)) {
        refuse("the runtime lacks the operator of ", describe(node), ", of the domain '",
               node.domain(), "'; it takes standard ONNX operators only");
    }
    const std::string use =
        computed.contains(node.output(0)) ? "" : constantUse(graph, index, computed);
    if (!use.empty()) {
        refuse("the runtime lacks the operator of ", describe(node), ", which works out ", use,
               " from weights and shapes; export the model with that operand as a constant");
    }
    refuse("the runtime lacks the operator of ", describe(node));
}

Feed feedOf(const onnx::GraphProto& graph, int index, const Names& computed) {
    const onnx::NodeProto& node = graph.node(index);
    // The spaces make the search match whole names: " Max " is not found in " MaxPool ", nor "
    // Conv " in " ConvTranspose ".
    const std::string word = std::string(" ").append(node.op_type()).append(" ");
    const auto* group = std::ranges::find_if(
        kOperators, [&](const OperatorGroup& g) { return g.names.find(word) != g.names.npos; });
    // An operator of another domain is refused even when its name is in the table.
    if (group == std::end(kOperators) || !isStandard(node)) {
        refuseOperator(graph, index, computed);
    }
    return group->feed;
}

/// An attribute that the importer skips, so that only its default is computed rightly.
struct Ignored {
    std::string_view op;
    std::string_view attribute;
    float onlyValue;
};

constexpr Ignored kIgnored[] = {
    {"Gemm", "alpha", 1},
    {"Gemm", "beta", 1},
    {"Gemm", "transA", 0},
    {"MaxPool", "dilations", 1},
    {"BatchNormalization", "training_mode", 0},
};

// A list passes only if each element has the value: dilations of [1, 1] pass for 1, and [1, 2] do
// not.
bool holdsOnly(const onnx::AttributeProto& attribute, float value) {
    const auto isValue = [&](auto number) { return static_cast<float>(number) == value; };
    const auto& list = attribute.ints();
    if (!list.empty()) {
        return std::all_of(list.begin(), list.end(), isValue);
    }
    return attribute.has_f() ? isValue(attribute.f()) : isValue(attribute.i());
}

// Tests the fields in the same order as holdsOnly, so the message shows the value that was judged.
std::string valueText(const onnx::AttributeProto& attribute) {
    if (!attribute.ints().empty()) {
        return listText(attribute.ints());
    }
    return attribute.has_f() ? numberText(attribute.f()) : std::to_string(attribute.i());
}

void checkIgnoredAttributes(const onnx::NodeProto& node) {
    for (const Ignored& ignored : kIgnored) {
        // The operator has to match as well, since others, such as LeakyRelu and Elu, have an
        // 'alpha' of their own.
        const auto* attribute =
            node.op_type() == ignored.op ? findAttribute(node, ignored.attribute) : nullptr;
        if (attribute && !holdsOnly(*attribute, ignored.onlyValue)) {
            refuse("'", ignored.attribute, "' of ", describe(node), " is ", valueText(*attribute),
                   "; the runtime takes only ", numberText(ignored.onlyValue));
        }
    }
}

/// Refuses a computed value where the runtime takes a constant, and the other way round.
void checkFeed(const onnx::NodeProto& node, Feed feed, const Names& computed) {
    const auto isComputed = [&](const std::string& name) { return computed.contains(name); };
    // Counts operands, not distinct values: Pow(x, x) with x computed gives 2, and is refused at
    // its second operand.
    const auto count = std::count_if(node.input().begin(), node.input().end(), isComputed);
    const bool isFirstOnly = count == 1 && isComputed(node.input(0));
    // MatMul is in the kAny group, so this order of operands has to be caught before the test
    // below lets it pass.
    if (node.op_type() == "MatMul" && count > 0 && !isComputed(node.input(0))) {
        refuse(describeOperand(node, 0),
               " is a constant; the runtime takes a MatMul of a computed value by weights, or of "
               "two computed values: export B^T A^T in place of A B");
    }
    if (feed == Feed::kAny || isFirstOnly || (feed == Feed::kFirstOrNone && count == 0)) {
        return;
    }
    const auto other = std::find_if(node.input().begin() + 1, node.input().end(), isComputed);
    if (other != node.input().end()) {
        refuse(describeOperand(node, static_cast<int>(other - node.input().begin())),
               " is computed from an input; the runtime takes a constant there");
    }
    // Reached only for a kFirst operator with no computed operand, such as a Relu of weights.
    refuse(describeOperand(node, 0), " does not come from an input; the runtime takes a ",
           node.op_type(), " only of a value computed from an input");
}

}  // namespace

// Expects sorted nodes, and refuses at the first node that fails. The set is complete before the
// checks begin, and the caller gets it back.
Names checkOperators(const onnx::GraphProto& graph) {
    Names computed = descendantsOfInputs(graph);
    for (int i = 0; i < graph.node_size(); ++i) {
        const onnx::NodeProto& node = graph.node(i);
        const Feed feed = feedOf(graph, i, computed);
        checkIgnoredAttributes(node);
        checkFeed(node, feed, computed);
    }
    for (const onnx::ValueInfoProto& output : graph.output()) {
        // An output that is the result of a Shape node, or is worked out from weights alone, is
        // refused here although its nodes passed the checks above.
        if (!computed.contains(output.name())) {
            refuse("the output '", output.name(),
                   "' does not come from any input; the runtime computes only what does");
        }
    }
    return computed;
}

}  // namespace pokt
