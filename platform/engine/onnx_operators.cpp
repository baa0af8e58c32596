// The operators that the engine takes, and the settings in which OpenCV computes them rightly.

#include <algorithm>

#include "onnx_graph.h"

namespace pokt {
namespace {

/// Which operands may descend from an input. The importer crashes on some other choices.
enum class Feed {
    kFirst,        ///< the first must, and no other may
    kFirstOrNone,  ///< the importer also folds it over constants
    // Also none of them, or several, such as both factors of a MatMul.
    kAny,
};

struct OperatorGroup {
    Feed feed;
    // The spaces let a search for a whole word work: " Max " does not match " MaxPool ".
    std::string_view names;  ///< each between spaces
};

// The adjoining literals join into one string, so each line must begin with a space and the last
// must end with one. Without it, "Split" and "DepthToSpace" would run together and neither would
// be found.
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

Feed feedOf(const onnx::NodeProto& node) {
    const std::string word = std::string(" ").append(node.op_type()).append(" ");
    const auto* group = std::ranges::find_if(
        kOperators, [&](const OperatorGroup& g) { return g.names.find(word) != g.names.npos; });
    // A listed name is not enough; isStandard must accept the node as well.
    if (group == std::end(kOperators) || !isStandard(node)) {
        refuse("the runtime lacks the operator of ", describe(node));
    }
    return group->feed;
}

/// An attribute that the importer skips, so that only its default is computed rightly.
struct Ignored {
    std::string_view op;
    std::string_view attribute;
    float onlyValue;
};

// An operator may have several rows, and all of them are checked. A node without the attribute
// passes, as does MaxPool with dilations [1,1], while [2,2] is refused.
constexpr Ignored kIgnored[] = {
    {"Gemm", "alpha", 1},
    {"Gemm", "beta", 1},
    {"Gemm", "transA", 0},
    {"MaxPool", "dilations", 1},
    {"BatchNormalization", "training_mode", 0},
};

// The value may be a list of integers, a float or an integer, and is looked for in that order. A
// list passes when all its numbers match.
bool holdsOnly(const onnx::AttributeProto& attribute, float value) {
    const auto isValue = [&](auto number) { return static_cast<float>(number) == value; };
    const auto& list = attribute.ints();
    if (!list.empty()) {
        return std::all_of(list.begin(), list.end(), isValue);
    }
    return attribute.has_f() ? isValue(attribute.f()) : isValue(attribute.i());
}

void checkIgnoredAttributes(const onnx::NodeProto& node) {
    for (const Ignored& ignored : kIgnored) {
        const auto* attribute =
            node.op_type() == ignored.op ? findAttribute(node, ignored.attribute) : nullptr;
        if (attribute && !holdsOnly(*attribute, ignored.onlyValue)) {
            refuse("the runtime lacks '", ignored.attribute, "' of ", describe(node));
        }
    }
}

}  // namespace

// Follows the inputs through the graph in one pass, so the nodes must already be sorted. The names
// returned are the values that depend on an input's numbers; the rest count as constants.
Names checkOperators(const onnx::GraphProto& graph) {
    Names computed;
    for (const onnx::ValueInfoProto& input : graph.input()) {
        computed.insert(input.name());
    }
    const auto isComputed = [&](const std::string& name) { return computed.contains(name); };
    for (const onnx::NodeProto& node : graph.node()) {
        const Feed feed = feedOf(node);
        checkIgnoredAttributes(node);

        // Counts operands, not distinct names: Pow(x, x) gives 2 and is refused.
        const auto count = std::count_if(node.input().begin(), node.input().end(), isComputed);
        const bool isFirstOnly = count == 1 && isComputed(node.input(0));
        // With x computed and w constant, Conv(x, w) passes and Conv(w, x) does not. Without any
        // computed operand, kFirst is refused and kFirstOrNone passes.
        if (feed != Feed::kAny && !isFirstOnly && (feed == Feed::kFirst || count > 0)) {
            refuse("the runtime needs the first operand of ", describe(node),
                   " to be computed from an input, and any others to be constants");
        }
        // Shape reads the size of its operand and not its numbers, so its result stays a constant.
        // That lets a Reshape take its target from a Shape further up.
        if (count > 0 && node.op_type() != "Shape") {
            computed.insert(node.output().begin(), node.output().end());
            // An optional result left out has an empty name. Kept, it would make each operand left
            // out look computed.
            computed.erase("");
        }
    }
    for (const onnx::ValueInfoProto& output : graph.output()) {
        if (!isComputed(output.name())) {
            refuse("the output '", output.name(), "' does not come from any input");
        }
    }
    return computed;
}

}  // namespace pokt
