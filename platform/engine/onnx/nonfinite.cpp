// NaN and infinities that a graph computes, such as the logarithm of a negative number. ONNX
// Runtime carries a NaN on through every operation; OpenCV's comparisons pass over it, so that its
// Clip, HardSigmoid, Max, Min and max pooling of NaN give a number, and its Relu gives NaN for
// -inf. Where a value may hold NaN or an infinity, those operations are restated so that a NaN goes
// on: the comparison is taken, and then s - s is taken off it, where s is the Sigmoid of the
// operand. s is finite for every number and infinity, so that s - s is 0, and NaN only for NaN.
//
// Values that cannot hold them go as they are, so that an ordinary network keeps its form: the
// inputs and weights are finite, and a logarithm, root or division is only taken as a source of
// NaN where its operand is not known to be in its domain. A layer normalisation, which divides by
// the root of a mean of squares plus epsilon, is known to stay finite.

#include <algorithm>
#include <cmath>
#include <limits>

#include "graph.h"

namespace pokt {
namespace {

/// What the graph's values are known to be.
class Ranges {
public:
    explicit Ranges(const Constants& constants) : mConstants(constants) {}

    bool mayBeNonFinite(const std::string& name) const { return mNonFinite.contains(name); }

    /// Takes note of the node's results, from its operation and what is known of its operands.
    void note(const onnx::NodeProto& node) {
        const bool carries = std::ranges::any_of(
            node.input(), [&](const std::string& name) { return mNonFinite.contains(name); });
        for (const std::string& result : node.output()) {
            if ((carries && node.op_type() != "Shape") || isSource(node)) {
                mNonFinite.insert(result);
            }
        }
        if (node.output_size() == 1 && isPositive(node)) {
            mPositive.insert(node.output(0));
            mNonNegative.insert(node.output(0));
        } else if (node.output_size() == 1 && isNonNegative(node)) {
            mNonNegative.insert(node.output(0));
        }
    }

private:
    /// Whether every element of a value is >= 0, or > 0.
    bool isAtLeast(const std::string& name, bool isStrict) const {
        if (mConstants.find(name)) {
            return areWeightsAbove(name, 0, isStrict);
        }
        return (isStrict ? mPositive : mNonNegative).contains(name);
    }

    /// Whether the value is float weights, each element of which passes the test.
    template <typename Test>
    bool areWeights(const std::string& name, Test test) const {
        const onnx::TensorProto* weights = mConstants.find(name);
        if (!weights || weights->data_type() != onnx::TensorProto::FLOAT) {
            return false;
        }
        const std::string_view bytes = floatBytes(*weights);
        const auto* first = reinterpret_cast<const float*>(bytes.data());
        return std::all_of(first, first + bytes.size() / sizeof(float), test);
    }

    bool areWeightsAbove(const std::string& name, float bound, bool isStrict) const {
        return areWeights(name,
                          [&](float value) { return isStrict ? value > bound : value >= bound; });
    }

    bool areWeightsNonZero(const std::string& name) const {
        return areWeights(name, [](float value) { return value != 0 && std::isfinite(value); });
    }

    bool isNonNegative(const std::string& name) const { return isAtLeast(name, false); }
    bool isPositive(const std::string& name) const { return isAtLeast(name, true); }

    /// A node that can give NaN or an infinity from finite operands.
    bool isSource(const onnx::NodeProto& node) const {
        const std::string& op = node.op_type();
        if (op == "Log" || op == "Reciprocal") {
            return !isPositive(node.input(0));
        }
        if (op == "Sqrt") {
            return !isNonNegative(node.input(0));
        }
        if (op == "Div") {
            return !hasOperand(node, 1) ||
                   !(isPositive(node.input(1)) || areWeightsNonZero(node.input(1)));
        }
        if (op == "Pow") {
            const onnx::TensorProto* exponent =
                hasOperand(node, 1) ? mConstants.find(node.input(1)) : nullptr;
            return !exponent || elementCount(*exponent) != 1 || !isNonNegative(node.input(1)) ||
                   (!isNonNegative(node.input(0)) && !isWholeExponent(*exponent));
        }
        if (op == "BatchNormalization") {
            // The root of the variance plus epsilon.
            const auto epsilon = static_cast<float>(
                findAttribute(node, "epsilon") ? findAttribute(node, "epsilon")->f() : 1e-5F);
            return node.input_size() < 5 || !areWeightsAbove(node.input(4), -epsilon, true);
        }
        return op == "Exp";
    }

    static bool isWholeExponent(const onnx::TensorProto& exponent) {
        if (exponent.data_type() != onnx::TensorProto::FLOAT) {
            return false;
        }
        float value = 0;
        std::ranges::copy(floatBytes(exponent).substr(0, sizeof value),
                          reinterpret_cast<char*>(&value));
        return value == static_cast<float>(static_cast<int>(value));
    }

    static bool isEvenExponent(const onnx::TensorProto& exponent) {
        if (!isWholeExponent(exponent) || elementCount(exponent) != 1) {
            return false;
        }
        float value = 0;
        std::ranges::copy(floatBytes(exponent).substr(0, sizeof value),
                          reinterpret_cast<char*>(&value));
        return static_cast<int>(value) % 2 == 0;
    }

    bool hasOperandsAtLeast(const onnx::NodeProto& node, bool isStrict) const {
        return std::ranges::all_of(node.input(), [&](const std::string& name) {
            return name.empty() || isAtLeast(name, isStrict);
        });
    }

    bool isNonNegative(const onnx::NodeProto& node) const {
        const std::string& op = node.op_type();
        if (op == "Relu" || op == "Abs" || op == "Exp" || op == "Sigmoid" || op == "Softmax" ||
            op == "Softplus" || op == "HardSigmoid" ||
            (op == "Sqrt" && isNonNegative(node.input(0)))) {
            return true;
        }
        if (op == "Clip") {
            return findAttribute(node, "min") && findAttribute(node, "min")->f() >= 0;
        }
        if (op == "Pow") {
            const onnx::TensorProto* exponent =
                hasOperand(node, 1) ? mConstants.find(node.input(1)) : nullptr;
            return isNonNegative(node.input(0)) || (exponent && isEvenExponent(*exponent));
        }
        if (op == "Mul" && node.input_size() == 2 && node.input(0) == node.input(1)) {
            return true;
        }
        if (op == "Conv" || op == "MatMul" || op == "Gemm") {
            // A sum of products of non-negative numbers, such as a box filter of squares.
            return hasOperandsAtLeast(node, false);
        }
        if (op == "Max") {
            return std::ranges::any_of(
                node.input(), [&](const std::string& name) { return isNonNegative(name); });
        }
        if (keepsSign(op)) {
            return op == "Concat" ? hasOperandsAtLeast(node, false) : isNonNegative(node.input(0));
        }
        return hasOperandsAtLeast(node, false) && isArithmetic(op) && op != "Sub";
    }

    bool isPositive(const onnx::NodeProto& node) const {
        const std::string& op = node.op_type();
        if (op == "Clip") {
            return findAttribute(node, "min") && findAttribute(node, "min")->f() > 0;
        }
        if (op == "Add" || op == "Sum") {
            // A value plus a positive constant, the guard that a network puts on a divisor or
            // on the operand of a root or logarithm, is taken to be positive.
            return std::ranges::any_of(node.input(),
                                       [&](const std::string& name) {
                                           return mConstants.find(name) && isPositive(name);
                                       }) ||
                   (isNonNegative(node) &&
                    std::ranges::any_of(node.input(),
                                        [&](const std::string& name) { return isPositive(name); }));
        }
        if (op == "Max") {
            return std::ranges::any_of(node.input(),
                                       [&](const std::string& name) { return isPositive(name); });
        }
        if (keepsSign(op) && op != "Concat") {
            return isPositive(node.input(0));
        }
        if (op == "Sqrt" || op == "Mul" || op == "Div" || op == "Min" || op == "Concat") {
            return hasOperandsAtLeast(node, true);
        }
        return false;
    }

    /// Operations whose results lie between the least and the largest of their operands.
    static bool keepsSign(const std::string& op) {
        static const Names kOps = {"Identity",  "Reshape",     "Flatten",       "Squeeze",
                                   "Unsqueeze", "Transpose",   "Slice",         "Concat",
                                   "Dropout",   "ReduceMean",  "ReduceMax",     "ReduceSum",
                                   "MaxPool",   "AveragePool", "GlobalMaxPool", "GlobalAveragePool",
                                   "Resize",    "Split"};
        return kOps.contains(op);
    }

    const Constants& mConstants;
    Names mNonFinite;
    Names mNonNegative;
    Names mPositive;
};

class NaNKeeper : NodeAdder {
public:
    NaNKeeper(onnx::GraphProto& graph, Shapes& shapes, Names& computed)
        : NodeAdder(graph, shapes, computed), mConstants(graph), mRanges(mConstants) {}

    void restate(onnx::NodeProto& node) {
        const std::string& op = node.op_type();
        if (node.output_size() == 1 && isComparison(op) && canRepeatNaN(node) &&
            std::ranges::any_of(node.input(), [&](const std::string& name) {
                return mRanges.mayBeNonFinite(name);
            })) {
            mRanges.note(node);
            keepNaN(node);
            return;
        }
        mRanges.note(node);
    }

private:
    static bool isComparison(const std::string& op) {
        return op == "Clip" || op == "HardSigmoid" || op == "Max" || op == "Min" || op == "Relu" ||
               op == "MaxPool" || op == "GlobalMaxPool" || op == "ReduceMax" || op == "Softmax" ||
               op == "LogSoftmax";
    }

    static bool isSoftmax(const std::string& op) { return op == "Softmax" || op == "LogSoftmax"; }

    /// A softmax's NaN is taken over its axis and repeated along it, which needs its shape.
    bool canRepeatNaN(const onnx::NodeProto& node) const {
        const Dims* dims = dimsOf(node.output(0));
        const int64_t axis = intAttribute(node, "axis", 1);
        return !isSoftmax(node.op_type()) || (dims && axis >= 0 && axis < std::ssize(*dims));
    }

    /// The node becomes the comparison, less s - s of each operand that may hold NaN.
    void keepNaN(onnx::NodeProto& node) {
        if (const Dims* dims = dimsOf(node.output(0)); isSoftmax(node.op_type())) {
            const int64_t axis = intAttribute(node, "axis", 1);
            if ((dims->size() != 4 && dims->size() != 2) || axis == 0) {
                return keepNaNOverFourAxes(node, *dims);
            }
        }
        std::vector<std::string> nans;
        for (const std::string& operand : node.input()) {
            if (mRanges.mayBeNonFinite(operand)) {
                nans.push_back(overWindows(node, nanOf(operand)));
            }
        }
        std::string result = compared(node);
        for (size_t i = 0; i + 1 < nans.size(); ++i) {
            result = add("Sub", {result, nans[i]}, dimsOf(node.output(0)));
        }
        // The node keeps its result, and its name goes to the comparison, by which OpenCV would
        // name a fault.
        node.clear_attribute();
        node.clear_input();
        node.add_input(result);
        node.add_input(nans.back());
        node.set_op_type("Sub");
        node.clear_name();
    }

    /// The runtime repeats a value along the channels, height or width of [N,C,H,W], or the
    /// channels of [N,C], only. The NaN of a softmax along another axis is taken and repeated along
    /// the height of [1, before, axis, after], and the result is reshaped back.
    void keepNaNOverFourAxes(onnx::NodeProto& node, const Dims& dims) {
        const int64_t axis = intAttribute(node, "axis", 1);
        const std::span<const int64_t> all(dims);
        const Dims grouped{1, elementCount(all.first(axis)), dims[axis],
                           elementCount(all.subspan(axis + 1))};
        const std::string nan = meanAlong(nanOf(reshape(node.input(0), grouped)), 2, grouped);
        const std::string result = add("Sub", {reshape(compared(node), grouped), nan}, &grouped);
        turnIntoReshape(node, result, dims);
    }

    /// The node's comparison, under a new result. OpenCV's Relu gives NaN for -inf, and its Clip
    /// with a least bound of 0 gives 0.
    ///
    /// Its maximum over windows or axes starts at the lowest float, which stays where all of a
    /// window is -inf. Taken over half the operand, such a maximum is the lowest float, which
    /// doubled is -inf, as ONNX has it; halving and doubling leave every other number as it was.
    std::string compared(const onnx::NodeProto& node) {
        const bool isHalved = node.op_type() == "MaxPool" || node.op_type() == "ReduceMax";
        const std::string halved =
            isHalved ? add("Mul", {node.input(0), addScalar(mGraph, 0.5F)}, dimsOf(node.input(0)))
                     : "";
        onnx::NodeProto& copy = appendNode(mGraph, node.op_type(), {}, "restated");
        copy.mutable_input()->CopyFrom(node.input());
        copy.mutable_attribute()->CopyFrom(node.attribute());
        copy.set_name(node.name());
        if (isHalved) {
            copy.set_input(0, halved);
        }
        if (node.op_type() == "Relu") {
            copy.set_op_type("Clip");
            setAttribute(copy, "min", onnx::AttributeProto::FLOAT).set_f(0);
            setAttribute(copy, "max", onnx::AttributeProto::FLOAT)
                .set_f(std::numeric_limits<float>::infinity());
        }
        note(copy.output(0), dimsOf(node.output(0)));
        return isHalved ? add("Mul", {copy.output(0), addScalar(mGraph, 2)}, dimsOf(node.output(0)))
                        : copy.output(0);
    }

    /// s - s, for s the Sigmoid of the value: 0, or NaN where the value is NaN.
    std::string nanOf(const std::string& value) {
        const Dims* dims = dimsOf(value);
        const std::string bounded = add("Sigmoid", {value}, dims);
        return add("Sub", {bounded, bounded}, dims);
    }

    /// A pooling or reduction of the NaN of its input over the node's own windows or axes, as
    /// the mean: 0, or NaN where a window holds one.
    std::string overWindows(const onnx::NodeProto& node, const std::string& nan) {
        const std::string& op = node.op_type();
        const char* pooled = op == "MaxPool"         ? "AveragePool"
                             : op == "GlobalMaxPool" ? "GlobalAveragePool"
                             : op == "ReduceMax"     ? "ReduceMean"
                                                     : nullptr;
        if (isSoftmax(op)) {
            // OpenCV's softmax is over the one axis by now.
            return meanAlong(nan, intAttribute(node, "axis", 1), *dimsOf(node.output(0)));
        }
        if (!pooled) {
            return nan;
        }
        onnx::NodeProto& pool = appendNode(mGraph, pooled, {nan}, "restated");
        for (const onnx::AttributeProto& attribute : node.attribute()) {
            if (attribute.name() != "storage_order" && attribute.name() != "dilations") {
                *pool.add_attribute() = attribute;
            }
        }
        note(pool.output(0), dimsOf(node.output(0)));
        return pool.output(0);
    }

    /// The mean of a value of `dims` along one axis, which stays as an axis of length 1.
    std::string meanAlong(const std::string& value, int64_t axis, Dims dims) {
        onnx::NodeProto& mean = appendNode(mGraph, "ReduceMean", {value}, "restated");
        setList(mean, "axes", Dims{axis});
        dims[axis] = 1;
        note(mean.output(0), &dims);
        return mean.output(0);
    }

    const Constants mConstants;
    Ranges mRanges;
};

}  // namespace

Names mayHoldNonFinite(const onnx::GraphProto& graph) {
    const Constants constants(graph);
    Ranges ranges(constants);
    Names values;
    for (const onnx::NodeProto& node : graph.node()) {
        ranges.note(node);
        for (const std::string& result : node.output()) {
            if (ranges.mayBeNonFinite(result)) {
                values.insert(result);
            }
        }
    }
    return values;
}

void keepNaN(onnx::GraphProto& graph, Shapes& shapes, Names& computed) {
    NaNKeeper keeper(graph, shapes, computed);
    restateEach(graph, [&](onnx::NodeProto& node) { keeper.restate(node); });
}

}  // namespace pokt
