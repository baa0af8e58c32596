// NaN and infinities that a graph computes, such as the logarithm of a negative number. ONNX
// Runtime carries a NaN on through every operation; OpenCV's comparisons pass over it, so that its
// Clip, HardSigmoid, Max, Min and max pooling of NaN give a number, and its Relu gives NaN for
// -inf. Where a value may hold NaN or an infinity, those operations are restated so that a NaN goes
// on: the comparison is taken, and then s - s is taken off it, where s is the Sigmoid of the
// operand. s is finite for every number and infinity, so that s - s is 0, and NaN only for NaN.
//
// Values that cannot hold them go as they are, so that an ordinary network keeps its form: the
// inputs and weights are finite, and a logarithm, root or division is only taken as a source of
// NaN where its operand is not known to be in its domain. That is known from the bounds of each
// value, worked out from the weights, the range of an integer input and each operation: a layer
// normalisation, which divides by the root of a mean of squares plus epsilon, stays finite, and so
// does the logarithm of a Relu plus a positive constant, but not that of any value plus one.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

#include "graph.h"

namespace pokt {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

/// The least and the largest that the elements of a value may be, infinities included and NaN
/// aside.
struct Bounds {
    double least = -kInfinity;
    double most = kInfinity;
};

/// The hull of the results of an operation on the ends of its operands' bounds, where a 0 at an
/// end times an infinity at the other is the 0 of a finite element; an end that is NaN leaves the
/// result unknown.
template <typename Operation>
Bounds overEnds(const Bounds& a, const Bounds& b, Operation operation) {
    Bounds result{kInfinity, -kInfinity};
    for (const double x : {a.least, a.most}) {
        for (const double y : {b.least, b.most}) {
            const double value = operation(x, y);
            if (std::isnan(value)) {
                return {};
            }
            result = {std::min(result.least, value), std::max(result.most, value)};
        }
    }
    return result;
}

Bounds sum(const Bounds& a, const Bounds& b) {
    return overEnds(a, b, std::plus<>());
}

Bounds product(const Bounds& a, const Bounds& b) {
    return overEnds(a, b, [](double x, double y) { return x == 0 || y == 0 ? 0 : x * y; });
}

Bounds hull(const Bounds& a, const Bounds& b) {
    return {std::min(a.least, b.least), std::max(a.most, b.most)};
}

/// The real values that an integer input may bring: its quantised values saturate to its type.
Bounds realBounds(const Boundary& input) {
    const auto scaled = [&](double fewest, double most) {
        return Bounds{(fewest - input.zeroPoint) * input.scale,
                      (most - input.zeroPoint) * input.scale};
    };
    switch (input.type) {
        case qel::kBuffInt8: return scaled(INT8_MIN, INT8_MAX);
        case qel::kBuffUint8: return scaled(0, UINT8_MAX);
        case qel::kBuffInt16: return scaled(INT16_MIN, INT16_MAX);
        case qel::kBuffUint16: return scaled(0, UINT16_MAX);
        default: return {};
    }
}

/// What the graph's values are known to be.
class Ranges {
public:
    Ranges(const onnx::GraphProto& graph, const Constants& constants, const Shapes& shapes,
           std::span<const Port> inputs)
        : mConstants(constants), mShapes(shapes) {
        for (const Port& input : inputs) {
            mBounds[input.valueName] = realBounds(input.boundary);
        }
        // Bounds tell only whether the operand of such a node lies in its domain.
        mNeedsBounds = std::ranges::any_of(graph.node(), [](const onnx::NodeProto& node) {
            const std::string& op = node.op_type();
            return op == "Log" || op == "Reciprocal" || op == "Sqrt" || op == "Div" || op == "Pow";
        });
    }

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
        const Bounds bounds = mNeedsBounds ? boundsOf(node) : Bounds{};
        for (const std::string& result : node.output()) {
            mBounds[result] = bounds;
        }
        if (node.op_type() == "Concat" && node.output_size() == 1) {
            mConcats[node.output(0)] = node;
        }
    }

private:
    /// Whether every element of a value is >= 0, or > 0. The runtime takes subnormal numbers for
    /// zeros, so a positive value is at least the least normal float.
    bool isAtLeast(const std::string& name, bool isStrict) const {
        const Bounds bounds = boundsOf(name);
        return isStrict ? bounds.least >= std::numeric_limits<float>::min() : bounds.least >= 0;
    }

    bool isNonNegative(const std::string& name) const { return isAtLeast(name, false); }
    bool isPositive(const std::string& name) const { return isAtLeast(name, true); }

    Bounds boundsOf(const std::string& name) const {
        const onnx::TensorProto* weights = mConstants.find(name);
        if (!weights) {
            const auto found = mBounds.find(name);
            return found == mBounds.end() ? Bounds{} : found->second;
        }
        if (weights->data_type() != onnx::TensorProto::FLOAT) {
            return {};
        }
        if (const auto found = mWeightBounds.find(name); found != mWeightBounds.end()) {
            return found->second;
        }
        Bounds bounds{kInfinity, -kInfinity};
        for (const float value : floatsOf(*weights)) {
            if (std::isnan(value)) {
                return mWeightBounds[name] = {};
            }
            bounds = {std::min<double>(bounds.least, value), std::max<double>(bounds.most, value)};
        }
        return mWeightBounds[name] = bounds;
    }

    static std::span<const float> floatsOf(const onnx::TensorProto& weights) {
        const std::string_view bytes = floatBytes(weights);
        return {reinterpret_cast<const float*>(bytes.data()), bytes.size() / sizeof(float)};
    }

    /// Whether the value is float weights, each element of which passes the test.
    template <typename Test>
    bool areWeights(const std::string& name, Test test) const {
        const onnx::TensorProto* weights = mConstants.find(name);
        return weights && weights->data_type() == onnx::TensorProto::FLOAT &&
               std::ranges::all_of(floatsOf(*weights), test);
    }

    bool areWeightsAbove(const std::string& name, float bound) const {
        return areWeights(name, [&](float value) { return value > bound; });
    }

    bool areWeightsNonZero(const std::string& name) const {
        return areWeights(name, [](float value) { return value != 0 && std::isfinite(value); });
    }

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
            return node.input_size() < 5 || !areWeightsAbove(node.input(4), -epsilon);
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

    /// The bounds of the node's results, from those of its operands.
    Bounds boundsOf(const onnx::NodeProto& node) const {
        const std::string& op = node.op_type();
        std::vector<Bounds> in;
        for (const std::string& operand : node.input()) {
            // The weights of a convolution are weighed by convolved.
            const bool isKernel = op == "Conv" && !in.empty();
            in.push_back(operand.empty() || isKernel ? Bounds{} : boundsOf(operand));
        }
        if (in.empty()) {
            return {};
        }
        if (const std::optional<Bounds> bounds = functionBounds(node, in[0])) {
            return *bounds;
        }
        if (const std::optional<Bounds> bounds = arithmeticBounds(node, in)) {
            return *bounds;
        }
        return layerBounds(node, in);
    }

    /// The bounds of a function of one operand; none for another operator.
    std::optional<Bounds> functionBounds(const onnx::NodeProto& node, const Bounds& x) const {
        const std::string& op = node.op_type();
        if (op == "Relu") {
            return Bounds{std::max(x.least, 0.), std::max(x.most, 0.)};
        }
        if (op == "Abs") {
            const double most = std::max(std::abs(x.least), std::abs(x.most));
            return Bounds{x.least >= 0 ? x.least : x.most <= 0 ? -x.most : 0, most};
        }
        if (op == "Neg") {
            return Bounds{-x.most, -x.least};
        }
        if (op == "Sigmoid" || op == "Softmax" || op == "HardSigmoid") {
            return Bounds{0, 1};
        }
        if (op == "Tanh") {
            return Bounds{-1, 1};
        }
        if (op == "Exp" || op == "Softplus") {  // an exponential may round to 0
            return Bounds{0, kInfinity};
        }
        if (op == "Sqrt") {
            return Bounds{x.least > 0 ? std::sqrt(x.least) : 0, x.most > 0 ? std::sqrt(x.most) : 0};
        }
        if (op == "Clip") {
            return Bounds{std::max(x.least, clipBound(node, "min", 1, -kInfinity)),
                          std::min(x.most, clipBound(node, "max", 2, kInfinity))};
        }
        if (op == "Pow") {
            const onnx::TensorProto* exponent =
                hasOperand(node, 1) ? mConstants.find(node.input(1)) : nullptr;
            return x.least >= 0 || (exponent && isEvenExponent(*exponent)) ? Bounds{0, kInfinity}
                                                                           : Bounds{};
        }
        return std::nullopt;
    }

    /// The bounds of a sum, difference, product, quotient, maximum or minimum; none for another
    /// operator.
    static std::optional<Bounds> arithmeticBounds(const onnx::NodeProto& node,
                                                  const std::vector<Bounds>& in) {
        const std::string& op = node.op_type();
        const Bounds& x = in[0];
        if (op == "Mul" && in.size() == 2 && node.input(0) == node.input(1)) {
            return Bounds{0, kInfinity};
        }
        if (op == "Add" || op == "Sum" || op == "Mul") {
            Bounds result = x;
            for (size_t i = 1; i < in.size(); ++i) {
                result = op == "Mul" ? product(result, in[i]) : sum(result, in[i]);
            }
            return result;
        }
        if (op == "Sub" && in.size() == 2) {
            return sum(x, {-in[1].most, -in[1].least});
        }
        if (op == "Div" && in.size() == 2 && (in[1].least > 0 || in[1].most < 0)) {
            return overEnds(x, in[1], std::divides<>());
        }
        if (op == "Max" || op == "Min") {
            Bounds result = x;
            for (const Bounds& operand : in) {
                result = op == "Max" ? Bounds{std::max(result.least, operand.least),
                                              std::max(result.most, operand.most)}
                                     : Bounds{std::min(result.least, operand.least),
                                              std::min(result.most, operand.most)};
            }
            return result;
        }
        return std::nullopt;
    }

    /// The bounds of a layer over many elements, or of a node that moves them.
    Bounds layerBounds(const onnx::NodeProto& node, const std::vector<Bounds>& in) const {
        const std::string& op = node.op_type();
        const Bounds& x = in[0];
        if (op == "Conv") {
            return convolved(node, x);
        }
        if (op == "MatMul" || op == "Gemm") {
            // A sum of products of non-negative numbers.
            return std::ranges::all_of(in, [](const Bounds& b) { return b.least >= 0; })
                       ? Bounds{0, kInfinity}
                       : Bounds{};
        }
        if (op == "Concat") {
            Bounds result{kInfinity, -kInfinity};
            for (const Bounds& part : in) {
                result = hull(result, part);
            }
            return result;
        }
        if (op == "Slice") {
            return sliced(node, x);
        }
        if (op == "ReduceSum") {
            return {x.least >= 0 ? x.least : -kInfinity, x.most <= 0 ? x.most : kInfinity};
        }
        if (op == "AveragePool" && intAttribute(node, "count_include_pad", 0) != 0) {
            // At least one element of a window is the input's, the others are zeros.
            const onnx::AttributeProto* kernel = findAttribute(node, "kernel_shape");
            const double size = kernel ? static_cast<double>(elementCount(
                                             std::span(kernel->ints().data(), kernel->ints_size())))
                                       : kInfinity;
            return {x.least > 0 ? x.least / size : x.least, x.most < 0 ? x.most / size : x.most};
        }
        if ((op == "Resize" || op == "Upsample") &&
            (textAttribute(node, "mode", "nearest") == "cubic" ||
             textAttribute(node, "coordinate_transformation_mode", "") == "tf_crop_and_resize")) {
            return {};  // overshoots, or fills in another value
        }
        return keepsBounds(op) ? x : Bounds{};
    }

    /// A bound of a Clip, as an attribute or a constant operand.
    double clipBound(const onnx::NodeProto& node, std::string_view name, int operand,
                     double otherwise) const {
        if (const onnx::AttributeProto* attribute = findAttribute(node, name)) {
            return attribute->f();
        }
        if (!hasOperand(node, operand)) {
            return otherwise;
        }
        const onnx::TensorProto* weights = mConstants.find(node.input(operand));
        if (!weights || weights->data_type() != onnx::TensorProto::FLOAT ||
            elementCount(*weights) != 1) {
            return otherwise;  // a bound that is computed bounds the result no further
        }
        return floatsOf(*weights)[0];
    }

    /// Each result of a convolution by weights is its bias plus a sum of products of its kernel
    /// by elements of the input or by the zeros of the padding: with x between l <= 0 and h >= 0,
    /// between bias + P l + N h and bias + P h + N l, for P the sum of the kernel's positive
    /// weights and N that of its negative ones.
    Bounds convolved(const onnx::NodeProto& node, const Bounds& input) const {
        const onnx::TensorProto* weights =
            hasOperand(node, 1) ? mConstants.find(node.input(1)) : nullptr;
        if (!weights || weights->data_type() != onnx::TensorProto::FLOAT ||
            weights->dims_size() < 1 || weights->dims(0) < 1) {
            return {};
        }
        const onnx::TensorProto* bias =
            hasOperand(node, 2) ? mConstants.find(node.input(2)) : nullptr;
        const std::span<const float> shifts = bias && bias->data_type() == onnx::TensorProto::FLOAT
                                                  ? floatsOf(*bias)
                                                  : std::span<const float>();
        if (hasOperand(node, 2) && std::ssize(shifts) != weights->dims(0)) {
            return {};
        }
        const Bounds x = hull(input, {0, 0});
        const std::span<const float> kernels = floatsOf(*weights);
        const auto kernelSize = static_cast<size_t>(kernels.size() / weights->dims(0));
        Bounds result{kInfinity, -kInfinity};
        for (size_t o = 0; o < static_cast<size_t>(weights->dims(0)); ++o) {
            double positive = 0;
            double negative = 0;
            for (const float weight : kernels.subspan(o * kernelSize, kernelSize)) {
                positive += std::max(weight, 0.F);
                negative += std::min(weight, 0.F);
            }
            const double shift = shifts.empty() ? 0 : shifts[o];
            const Bounds each = sum(sum({shift, shift}, product({positive, positive}, x)),
                                    product({negative, negative}, x));
            result = hull(result, each);
            if (result.least == -kInfinity && result.most == kInfinity) {
                break;  // as for most inputs, whose bounds are unknown
            }
        }
        return result;
    }

    /// A Slice of a Concat along its axis holds the parts that it reaches only.
    Bounds sliced(const onnx::NodeProto& node, const Bounds& whole) const {
        const auto concat = mConcats.find(node.input(0));
        if (concat == mConcats.end() || node.input_size() < 3 || node.input_size() > 4) {
            return whole;
        }
        const onnx::NodeProto& parts = concat->second;
        const onnx::TensorProto* starts = mConstants.find(node.input(1));
        const onnx::TensorProto* ends = mConstants.find(node.input(2));
        const onnx::TensorProto* axes =
            node.input_size() > 3 ? mConstants.find(node.input(3)) : nullptr;
        const auto dims = mShapes.find(node.input(0));
        if (!starts || !ends || (node.input_size() > 3 && !axes) || dims == mShapes.end() ||
            starts->data_type() != onnx::TensorProto::INT64 ||
            ends->data_type() != onnx::TensorProto::INT64 ||
            (axes && axes->data_type() != onnx::TensorProto::INT64)) {
            return whole;
        }
        const auto rank = std::ssize(dims->second);
        if (rank == 0) {
            return whole;
        }
        const int64_t axis = (intAttribute(parts, "axis", 0) + rank) % rank;
        const Dims first = integersOf(*starts);
        const Dims last = integersOf(*ends);
        Dims along = axes ? integersOf(*axes) : Dims();
        if (!axes) {
            for (int64_t i = 0; i < std::ssize(first); ++i) {
                along.push_back(i);
            }
        }
        const auto at =
            std::ranges::find_if(along, [&](int64_t a) { return (a + rank) % rank == axis; });
        const auto index = at - along.begin();
        if (at == along.end() || index >= std::ssize(first) || index >= std::ssize(last)) {
            return whole;
        }
        const int64_t length = dims->second[axis];
        const auto clamped = [&](int64_t i) {
            return std::clamp(i < 0 ? i + length : i, int64_t{0}, length);
        };
        const int64_t begin = clamped(first[index]);
        const int64_t end = clamped(last[index]);
        Bounds result{kInfinity, -kInfinity};
        int64_t offset = 0;
        for (const std::string& part : parts.input()) {
            const auto partDims = mShapes.find(part);
            if (partDims == mShapes.end() || std::ssize(partDims->second) != rank) {
                return whole;
            }
            const int64_t next = offset + partDims->second[axis];
            if (offset < end && begin < next) {
                result = hull(result, boundsOf(part));
            }
            offset = next;
        }
        return offset == length && begin < end ? result : whole;
    }

    /// Operations whose results are elements of their first operand, or lie between them.
    static bool keepsBounds(const std::string& op) {
        static const Names kOps = {
            "Identity",    "Reshape",       "Flatten",           "Squeeze",     "Unsqueeze",
            "Transpose",   "Dropout",       "ReduceMean",        "ReduceMax",   "MaxPool",
            "AveragePool", "GlobalMaxPool", "GlobalAveragePool", "Resize",      "Upsample",
            "Split",       "Gather",        "SpaceToDepth",      "DepthToSpace"};
        return kOps.contains(op);
    }

    const Constants& mConstants;
    const Shapes& mShapes;
    bool mNeedsBounds = false;
    Names mNonFinite;
    std::unordered_map<std::string, Bounds> mBounds;
    mutable std::unordered_map<std::string, Bounds> mWeightBounds;
    std::unordered_map<std::string, onnx::NodeProto> mConcats;
};

class NaNKeeper : NodeAdder {
public:
    NaNKeeper(onnx::GraphProto& graph, std::span<const Port> inputs, Shapes& shapes,
              Names& computed)
        : NodeAdder(graph, shapes, computed),
          mConstants(graph),
          mRanges(graph, mConstants, shapes, inputs) {}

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

Names mayHoldNonFinite(const onnx::GraphProto& graph, std::span<const Port> inputs) {
    const Constants constants(graph);
    const Shapes shapes;
    Ranges ranges(graph, constants, shapes, inputs);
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

void keepNaN(onnx::GraphProto& graph, std::span<const Port> inputs, Shapes& shapes,
             Names& computed) {
    NaNKeeper keeper(graph, inputs, shapes, computed);
    restateEach(graph, [&](onnx::NodeProto& node) { keeper.restate(node); });
}

}  // namespace pokt
