// OpenCV computes arithmetic only between two values or more, each of two axes or more, and raises
// to one exponent per node. Leading axes of 1 change nothing in ONNX's broadcasting, so operands of
// fewer axes get them, and the result loses them again. An exponent that varies along one axis
// becomes one Pow per run of equal exponents, over a slice of the base.

#include <algorithm>
#include <cstring>

#include "graph.h"

namespace pokt {
namespace {

// OpenCV's element-wise layers take no fewer axes.
constexpr size_t kMinArithmeticRank = 2;
// Each run of equal exponents adds a Slice and a Pow, and a graph should stay near its size.
constexpr size_t kMaxExponentRuns = 64;

bool isVariadic(const std::string& op) {
    return op == "Max" || op == "Min" || op == "Sum";
}

template <typename T, typename List>
std::vector<float> valuesOf(const onnx::TensorProto& tensor, const List& listed) {
    std::vector<float> values(listed.begin(), listed.end());
    for (size_t at = 0; listed.empty() && at < tensor.raw_data().size() / sizeof(T); ++at) {
        T value;
        std::memcpy(&value, tensor.raw_data().data() + at * sizeof(T), sizeof value);
        values.push_back(static_cast<float>(value));
    }
    return values;
}

/// The elements of weights of a type that checkEncoding takes, as the runtime computes with them.
std::vector<float> realsOf(const onnx::TensorProto& t) {
    switch (t.data_type()) {
        case onnx::TensorProto::FLOAT: return valuesOf<float>(t, t.float_data());
        case onnx::TensorProto::DOUBLE: return valuesOf<double>(t, t.double_data());
        case onnx::TensorProto::INT64: return valuesOf<int64_t>(t, t.int64_data());
        case onnx::TensorProto::INT32: return valuesOf<int32_t>(t, t.int32_data());
        case onnx::TensorProto::INT16: return valuesOf<int16_t>(t, t.int32_data());
        case onnx::TensorProto::UINT16: return valuesOf<uint16_t>(t, t.int32_data());
        case onnx::TensorProto::INT8: return valuesOf<int8_t>(t, t.int32_data());
        case onnx::TensorProto::UINT8: return valuesOf<uint8_t>(t, t.int32_data());
        default:
            refuse("the weights '", t.name(), "' are of type ", typeName(t.data_type()),
                   "; the runtime takes exponents of a float or integer type");
    }
}

/// Equal exponents next to each other along an axis: they raise one slice of the base.
struct Run {
    int64_t start;
    int64_t end;
    float exponent;
};

/// `exponents` vary along one axis only, of the given length.
std::vector<Run> runsOf(const std::vector<float>& exponents, int64_t length) {
    std::vector<Run> runs;
    for (int64_t i = 0; i < length; ++i) {
        if (runs.empty() || runs.back().exponent != exponents[i]) {
            runs.push_back({i, i, exponents[i]});
        }
        runs.back().end = i + 1;
    }
    return runs;
}

/// Adds nodes to a graph in the order of the calls, and notes the shapes of their results.
class Restater {
public:
    Restater(onnx::GraphProto& graph, Shapes& shapes, Names& computed)
        : mGraph(graph), mConstants(graph), mShapes(shapes), mComputed(computed) {
        for (const onnx::NodeProto& node : graph.node()) {
            mNodeNames.insert(node.name());
        }
        // Weights added since the shapes were inferred, such as float copies of integer ones.
        for (const onnx::TensorProto& tensor : graph.initializer()) {
            mShapes.try_emplace(tensor.name(), tensor.dims().begin(), tensor.dims().end());
        }
    }

    /// Appends the node to the graph, with the nodes that restate it around it.
    void add(onnx::NodeProto& node) {
        const std::string& op = node.op_type();
        if (isArithmetic(op) && isShaped(node)) {
            addLifted(node);
            return;
        }
        if (op == "Pow" && isShaped(node)) {
            spellOutExponents(node);
        } else if (op == "Pow") {
            checkExponent(node);
        }
        mGraph.add_node()->Swap(&node);
    }

private:
    bool isShaped(const onnx::NodeProto& node) const {
        const auto isKnown = [&](const std::string& name) { return mShapes.contains(name); };
        return mComputed.contains(node.output(0)) && isKnown(node.output(0)) &&
               std::all_of(node.input().begin(), node.input().end(), isKnown);
    }

    void addLifted(onnx::NodeProto& node) {
        const Dims full = mShapes.at(node.output(0));
        const size_t rank = std::max(full.size(), kMinArithmeticRank);
        for (int i = 0; i < node.input_size(); ++i) {
            const Dims lifted = withRank(mShapes.at(node.input(i)), rank);
            if (mComputed.contains(node.input(i)) && lifted != mShapes.at(node.input(i)) &&
                isBroadcastable(lifted, withRank(full, rank))) {
                node.set_input(
                    i, addNode("Reshape", {node.input(i), addIntegers(mGraph, lifted)}, lifted));
            }
        }
        const std::string result = node.output(0);
        if (full.size() < rank) {
            keepDescription(node);
            node.set_output(0, newValue(withRank(full, rank)));
        }
        const std::string lifted = node.output(0);
        mGraph.add_node()->Swap(&node);
        if (lifted != result) {
            dropLeadingAxes(lifted, full, result);
        }
    }

    /// A node without a name is described by its result, which it is about to change.
    void keepDescription(onnx::NodeProto& node) {
        if (node.name().empty() && mNodeNames.insert(node.output(0)).second) {
            node.set_name(node.output(0));
        }
    }

    /// Whether spellOutBroadcasts brings a computed operand with leading axes of 1 to the full
    /// shape: it repeats such values along the axes of [N,C,H,W] or [N,C] behind the first.
    static bool isBroadcastable(const Dims& lifted, const Dims& full) {
        const bool isImage = full.size() == 4 || full.size() == kMinArithmeticRank;
        return lifted == full || (isImage && lifted[0] == full[0]);
    }

    void dropLeadingAxes(const std::string& lifted, const Dims& full, const std::string& result) {
        onnx::NodeProto& node = *mGraph.add_node();
        node.add_input(lifted);
        node.add_output(result);
        if (full.empty()) {
            // OpenCV reshapes to no axes at all only by a reduction.
            node.set_op_type("ReduceSum");
            setAttribute(node, "keepdims", onnx::AttributeProto::INT).set_i(0);
        } else {
            node.set_op_type("Reshape");
            node.add_input(addIntegers(mGraph, full));
        }
    }

    /// Where the shape of the base is not known, the exponents cannot be laid over it.
    void checkExponent(const onnx::NodeProto& node) const {
        const onnx::TensorProto* exponent =
            hasOperand(node, 1) ? mConstants.find(node.input(1)) : nullptr;
        if (exponent && elementCount(*exponent) > 1) {
            refuse(describeOperand(node, 1), " holds ", std::to_string(elementCount(*exponent)),
                   " exponents, and the shape of its base cannot be worked out at load; the "
                   "runtime then takes one exponent: fold the sizes into constants when exporting");
        }
    }

    void spellOutExponents(onnx::NodeProto& node) {
        const onnx::TensorProto* exponent = mConstants.find(node.input(1));
        if (!exponent || elementCount(*exponent) <= 1) {
            return;  // a computed exponent is refused before
        }
        const Dims dims(exponent->dims().begin(), exponent->dims().end());
        const Dims& base = mShapes.at(node.input(0));
        const Dims& full = mShapes.at(node.output(0));
        if (elementCount(base) != elementCount(full)) {
            refuse(describeOperand(node, 1), ", of ", listText(dims), ", broadcasts the base of ",
                   listText(base), " to ", listText(full),
                   "; the runtime takes exponents that keep the shape of the base");
        }
        const std::vector<float> exponents = realsOf(*exponent);
        if (std::ranges::all_of(exponents, [&](float e) { return e == exponents[0]; })) {
            node.set_input(1, addScalar(mGraph, exponents[0]));
            return;
        }
        const Dims aligned = withRank(dims, full.size());
        const auto isLong = [](int64_t dim) { return dim > 1; };
        const auto varying = std::ranges::count_if(aligned, isLong);
        if (varying > 1) {
            refuse(describeOperand(node, 1), " holds exponents of the shape ", listText(dims),
                   ", along ", std::to_string(varying),
                   " axes; the runtime takes one exponent, or exponents along one axis");
        }
        const int64_t axis = std::ranges::find_if(aligned, isLong) - aligned.begin();
        const std::vector<Run> runs = runsOf(exponents, aligned[axis]);
        if (runs.size() > kMaxExponentRuns) {
            refuse(describeOperand(node, 1), " holds ", std::to_string(runs.size()),
                   " runs of equal exponents along axis ", std::to_string(axis),
                   "; the runtime takes at most ", std::to_string(kMaxExponentRuns), " such runs");
        }
        if (base.size() < full.size()) {
            node.set_input(0, addNode("Reshape", {node.input(0), addIntegers(mGraph, full)}, full));
        }
        raiseByRuns(node, runs, axis);
    }

    /// Turns the node into the Concat of the powers of each run.
    void raiseByRuns(onnx::NodeProto& node, const std::vector<Run>& runs, int64_t axis) {
        const std::string base = node.input(0);
        const std::string axes = addIntegers(mGraph, {axis});
        Dims part = mShapes.at(node.output(0));
        node.clear_input();
        for (const Run& run : runs) {
            part[axis] = run.end - run.start;
            const std::string slice = addNode(
                "Slice",
                {base, addIntegers(mGraph, {run.start}), addIntegers(mGraph, {run.end}), axes},
                part);
            node.add_input(addNode("Pow", {slice, addScalar(mGraph, run.exponent)}, part));
        }
        node.set_op_type("Concat");
        setAttribute(node, "axis", onnx::AttributeProto::INT).set_i(axis);
    }

    /// Returns the name of its result.
    std::string addNode(const char* op, const std::vector<std::string>& operands,
                        const Dims& dims) {
        const std::string& name = appendNode(mGraph, op, operands, "arithmetic").output(0);
        note(name, dims);
        return name;
    }

    /// A computed value of the given shape, which a node is yet to give.
    std::string newValue(const Dims& dims) {
        std::string name = newName("lifted");
        note(name, dims);
        return name;
    }

    void note(const std::string& name, const Dims& dims) {
        mShapes[name] = dims;
        mComputed.insert(name);
    }

    onnx::GraphProto& mGraph;
    const Constants mConstants;  // a node's attributes stay in place when it is moved
    Shapes& mShapes;
    Names& mComputed;
    Names mNodeNames;  ///< which OpenCV takes only once each
};

}  // namespace

void takeSoleOperands(onnx::GraphProto& graph) {
    for (onnx::NodeProto& node : *graph.mutable_node()) {
        if ((isVariadic(node.op_type()) || node.op_type() == "Concat") && node.input_size() == 1) {
            node.set_op_type("Identity");
            node.clear_attribute();
        }
    }
}

void restateArithmetic(onnx::GraphProto& graph, Shapes& shapes, Names& computed) {
    Restater restater(graph, shapes, computed);
    google::protobuf::RepeatedPtrField<onnx::NodeProto> nodes;
    nodes.Swap(graph.mutable_node());
    for (onnx::NodeProto& node : nodes) {
        addStandingFor(graph, node, [&] { restater.add(node); });
    }
}

}  // namespace pokt
