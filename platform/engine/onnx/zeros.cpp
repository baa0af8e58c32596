// The sign of a zero, which only a division tells apart: 1 / +0 is +inf, 1 / -0 is -inf. OpenCV
// gives some zeros another sign than ONNX: -0 for the Relu of a negative number, and +0 for the Neg
// of +0, for a power of -0 and for a product by a number that it repeats over its operand. Where
// such a zero may reach a divisor, the node is restated in steps that give ONNX's sign. Every other
// node is left as it is, so that the Relu of an ordinary network keeps its fusion with the
// convolution before it.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "graph.h"

namespace pokt {
namespace {

using onnx::TensorProto;

/// Of a result whose weights are repeated over it: 4 MiB of floats, far more than the feature maps
/// of a camera network, and little beside the memory of a load.
constexpr int64_t kMaxRepeatedElements = int64_t{1} << 20;

/// Whether the value is float weights none of which is 0, so that a sum with it is never -0:
/// x + w is -0 only where both are, and x - w only where w is +0.
bool holdsNoZero(const TensorProto* weights) {
    if (!weights || weights->data_type() != TensorProto::FLOAT) {
        return false;
    }
    const std::string_view bytes = floatBytes(*weights);
    for (size_t offset = 0; offset < bytes.size(); offset += sizeof(float)) {
        float value;
        std::memcpy(&value, bytes.data() + offset, sizeof value);
        if (value == 0) {
            return false;
        }
    }
    return true;
}

/// The operators whose zeros have the same sign in OpenCV as in ONNX, whatever the signs of the
/// zeros among their operands: sums, which start from +0, and sums with weights that hold no 0,
/// a scale with an offset, normalisations, and functions whose zeros come from no zero. Every
/// other operator may hand the sign on.
bool endsSign(const onnx::NodeProto& node, const Constants& constants) {
    // Each name between spaces
    constexpr std::string_view kEnding =
        " Conv ConvTranspose Gemm MatMul ReduceSum ReduceMean AveragePool GlobalAveragePool"
        " BatchNormalization InstanceNormalization Softmax LogSoftmax Exp Log Sigmoid Softplus"
        " HardSigmoid Abs Shape ";
    const std::string& op = node.op_type();
    if (op == "Cast") {
        // A whole number has no sign of zero; the engine's cast to one gives +0.
        const int64_t type = intAttribute(node, "to", 0);
        return type != TensorProto::FLOAT && type != TensorProto::DOUBLE &&
               type != TensorProto::FLOAT16;
    }
    if ((op == "Add" || op == "Sub") &&
        std::ranges::any_of(node.input(), [&](const std::string& operand) {
            return holdsNoZero(constants.find(operand));
        })) {
        return true;
    }
    return kEnding.find(" " + op + " ") != std::string_view::npos;
}

/// The operands whose zeros a node tells apart by their sign.
std::vector<std::string> signedOperands(const onnx::NodeProto& node, const Constants& constants) {
    const std::string& op = node.op_type();
    if (op == "Reciprocal" && hasOperand(node, 0)) {
        return {node.input(0)};
    }
    if (op == "Div" && hasOperand(node, 1)) {
        return {node.input(1)};
    }
    // pow(-0, y) and pow(+0, y) differ in sign for a negative odd y.
    if (op == "Pow" && hasOperand(node, 1) && mayHaveExponentBelow(node, constants, 0)) {
        return {node.input(0)};
    }
    return {};
}

/// The values whose sign of zero some divisor may come to tell, through any chain of operators
/// that hand that sign on.
Names valuesOfSignedZero(const onnx::GraphProto& graph, const Constants& constants) {
    return valuesTold(
        graph, [&](const onnx::NodeProto& node) { return signedOperands(node, constants); },
        [&](const onnx::NodeProto& node) { return !endsSign(node, constants); });
}

/// The element type of each value, as far as the operators here need it: a Cast gives its type,
/// a Shape INT64, weights theirs, and every other node that of its first operand.
std::unordered_map<std::string, int32_t> elementTypes(const onnx::GraphProto& graph,
                                                      const Constants& constants) {
    std::unordered_map<std::string, int32_t> types;
    const auto typeOf = [&](const std::string& name) {
        if (const TensorProto* weights = constants.find(name)) {
            return weights->data_type();
        }
        const auto found = types.find(name);
        return found == types.end() ? int32_t{TensorProto::FLOAT} : found->second;
    };
    for (const onnx::NodeProto& node : graph.node()) {
        int32_t type = TensorProto::FLOAT;
        if (node.op_type() == "Cast") {
            type = static_cast<int32_t>(intAttribute(node, "to", TensorProto::FLOAT));
        } else if (node.op_type() == "Shape") {
            type = TensorProto::INT64;
        } else if (hasOperand(node, 0)) {
            type = typeOf(node.input(0));
        }
        for (const std::string& result : node.output()) {
            types[result] = type;
        }
    }
    return types;
}

/// Restates, where the sign of their zeros matters, the nodes that OpenCV computes with a sign of
/// zero other than ONNX's.
class SignRestater {
public:
    SignRestater(onnx::GraphProto& graph, Names& computed)
        : mGraph(graph),
          mConstants(graph),
          mComputed(computed),
          mSignMatters(valuesOfSignedZero(graph, mConstants)),
          mTypes(elementTypes(graph, mConstants)) {}

    void restate(onnx::NodeProto& node) {
        if (isStandard(node) && isReciprocal(node) && mComputed.contains(node.input(0))) {
            // OpenCV raises a * x + b with b = +0, which turns -0 into +0, and so the infinity
            // of 1 / -0 into +inf; its Reciprocal keeps the sign.
            node.set_op_type("Reciprocal");
            node.mutable_input()->RemoveLast();
            return;
        }
        if (const std::optional<float> odd = oddExponent(node);
            odd && mComputed.contains(node.input(0)) &&
            (*odd < 0 || mSignMatters.contains(node.output(0)))) {
            raiseKeepingSign(node, *odd);
            return;
        }
        if (!isStandard(node) || node.output_size() != 1 || !mComputed.contains(node.output(0)) ||
            !mSignMatters.contains(node.output(0))) {
            return;
        }
        if (node.op_type() == "Neg" && hasOperand(node, 0) &&
            mTypes.at(node.output(0)) == TensorProto::FLOAT) {
            negate(node, node.input(0));  // a whole number has no -0, and a DOUBLE takes no float
        } else if (node.op_type() == "Cast" && hasOperand(node, 0) &&
                   mTypes.at(node.output(0)) == TensorProto::FLOAT &&
                   isWhole(mTypes.find(node.input(0)))) {
            castZerosAsPlus(node);
        }
    }

private:
    /// A Pow whose exponent is the number -1, of no dimensions, which so leaves the shape of the
    /// base as it is.
    bool isReciprocal(const onnx::NodeProto& pow) const {
        if (pow.op_type() != "Pow" || pow.input_size() != 2 || !hasOperand(pow, 0)) {
            return false;
        }
        const TensorProto* exponent = mConstants.find(pow.input(1));
        if (!exponent || exponent->dims_size() != 0 ||
            (exponent->data_type() != TensorProto::FLOAT &&
             exponent->data_type() != TensorProto::DOUBLE) ||
            mTypes.at(pow.output(0)) != TensorProto::FLOAT) {
            return false;
        }
        const TensorProto real = castTensor(*exponent, TensorProto::FLOAT, describe(pow));
        float value;
        std::memcpy(&value, real.raw_data().data(), sizeof value);
        return value == -1;
    }

    /// The exponent of a Pow of floats whose weights hold one odd whole number, however often,
    /// so that pow(-0, y) is -0 or -inf.
    std::optional<float> oddExponent(const onnx::NodeProto& pow) const {
        if (!isStandard(pow) || pow.op_type() != "Pow" || pow.input_size() != 2 ||
            pow.output_size() != 1 || mTypes.at(pow.output(0)) != TensorProto::FLOAT) {
            return std::nullopt;
        }
        const std::optional<std::vector<float>> exponents = exponentsOf(pow, mConstants);
        if (!exponents || exponents->empty()) {
            return std::nullopt;
        }
        const float y = exponents->front();
        const bool isOdd = std::isfinite(y) && y == std::trunc(y) && std::fmod(y, 2.f) != 0;
        if (!isOdd || std::ranges::any_of(*exponents, [&](float e) { return e != y; })) {
            return std::nullopt;
        }
        return y;
    }

    /// OpenCV raises a * x + b with b = +0 by exponents that are weights, which turns -0 into
    /// +0, and so loses the sign of pow(-0, y) for an odd y. A product or quotient of two values
    /// keeps it, and so does an even power: x^y is x * x^(y - 1), and x^(y + 1) / x for a negative
    /// y. The even exponents keep the dimensions of the file's, so that the result broadcasts as
    /// the file's does.
    void raiseKeepingSign(onnx::NodeProto& pow, float odd) {
        const TensorProto& exponents = *mConstants.find(pow.input(1));
        const std::vector<float> evens(elementCount(exponents), odd > 0 ? odd - 1 : odd + 1);
        const std::string evenExponents = addInitializer(
            mGraph, TensorProto::FLOAT, Dims(exponents.dims().begin(), exponents.dims().end()),
            std::string(reinterpret_cast<const char*>(evens.data()), evens.size() * sizeof(float)));
        const std::string x = pow.input(0);
        onnx::NodeProto& even = add("Pow", {x, evenExponents});
        even.set_name(pow.name());
        if (odd > 0) {
            becomeNode(pow, "Mul", {x, even.output(0)});
        } else {
            becomeNode(pow, "Div", {even.output(0), x});
        }
    }

    /// OpenCV computes Neg as -1 * x + 0, which turns the -0 of ONNX's -(+0) into +0. As -0 - x,
    /// it keeps the sign: adding -0 leaves every number as it is. An Identity in front keeps a
    /// step of the same form before it apart, which OpenCV would merge with this one and so lose
    /// the sign that the step before gives.
    void negate(onnx::NodeProto& node, const std::string& x) {
        const std::string apart = add("Identity", {x}).output(0);
        becomeNode(node, "Sub", {addScalar(mGraph, -0.f), apart});
    }

    bool isWhole(std::unordered_map<std::string, int32_t>::const_iterator type) const {
        return type != mTypes.end() && type->second != TensorProto::FLOAT &&
               type->second != TensorProto::DOUBLE && type->second != TensorProto::FLOAT16;
    }

    /// OpenCV computes whole numbers in floats, where a product by a negative number makes -0 of
    /// a 0, and hands that -0 on through a Cast to FLOAT. A whole 0 is +0 as a float, and adding
    /// +0 after the Cast makes -0 +0 and leaves every other number as it is.
    void castZerosAsPlus(onnx::NodeProto& cast) {
        onnx::NodeProto& whole = add("Cast", {cast.input(0)});
        *whole.mutable_attribute() = cast.attribute();
        whole.set_name(cast.name());
        becomeNode(cast, "Add", {whole.output(0), addScalar(mGraph, 0.f)});
    }

    static void becomeNode(onnx::NodeProto& node, const char* op,
                           const std::vector<std::string>& operands) {
        node.set_op_type(op);
        node.clear_name();
        node.clear_attribute();
        node.clear_input();
        node.mutable_input()->Add(operands.begin(), operands.end());
    }

    onnx::NodeProto& add(std::string_view op, const std::vector<std::string>& operands) {
        onnx::NodeProto& node = appendNode(mGraph, op, operands, "signed");
        mComputed.insert(node.output(0));
        return node;
    }

    onnx::GraphProto& mGraph;
    const Constants mConstants;
    Names& mComputed;
    const Names mSignMatters;
    const std::unordered_map<std::string, int32_t> mTypes;
};

/// The operand of a Mul or Div that holds weights of fewer elements than its result, which OpenCV
/// repeats over it as a * x + b with b = +0, and so turns ONNX's -0 into +0; -1 for none. Weights
/// as large as the result are multiplied element by element, which keeps the sign, but for one
/// element, which OpenCV takes as a number whatever its shape.
int repeatedOperand(const onnx::NodeProto& node, const Constants& constants, const Dims& result) {
    const bool isProduct = node.op_type() == "Mul";
    if ((!isProduct && node.op_type() != "Div") || node.input_size() != 2) {
        return -1;
    }
    for (const int side : {1, 0}) {
        const TensorProto* weights = constants.find(node.input(side));
        if (!weights || (side == 0 && !isProduct) || constants.find(node.input(1 - side))) {
            continue;
        }
        const int64_t count = elementCount(result);
        if (weights->data_type() == TensorProto::FLOAT &&
            (elementCount(*weights) < count || count == 1) && count <= kMaxRepeatedElements) {
            return side;
        }
    }
    return -1;
}

/// Restates the Relu nodes and the products by weights whose zeros may reach a divisor, once the
/// graph is checked and its shapes are known.
class ProductRestater : NodeAdder {
public:
    ProductRestater(onnx::GraphProto& graph, Shapes& shapes, Names& computed)
        : NodeAdder(graph, shapes, computed),
          mConstants(graph),
          mSignMatters(valuesOfSignedZero(graph, mConstants)) {}

    void restate(onnx::NodeProto& node) {
        if (node.output_size() != 1 || !mSignMatters.contains(node.output(0))) {
            return;
        }
        if (node.op_type() == "Relu" && isStandard(node) && mComputed.contains(node.output(0))) {
            clipAtZero(node);
            return;
        }
        const Dims* result = dimsOf(node.output(0));
        const int side = result ? repeatedOperand(node, mConstants, *result) : -1;
        if (side < 0) {
            return;
        }
        const Dims full = *result;
        if (elementCount(full) > 1) {
            node.set_input(side, repeatedWeights(node, side, full));
        } else if (const Dims* operand = dimsOf(node.input(1 - side));
                   operand && !operand->empty()) {
            spellOutBesideCopy(node, side, full, operand->size());
        }
    }

private:
    /// ONNX's Relu is max(0, x), which is +0 for a negative number and -0 for -0, as ONNX Runtime
    /// and numpy take it; OpenCV's multiplies a negative number by 0 and so gives -0. Its Clip,
    /// bounded by attributes as the importer reads them, gives both signs as ONNX does, and 0 for
    /// -inf, where its Relu gives NaN.
    static void clipAtZero(onnx::NodeProto& relu) {
        relu.set_op_type("Clip");
        relu.clear_attribute();
        setAttribute(relu, "min", onnx::AttributeProto::FLOAT).set_f(0);
        setAttribute(relu, "max", onnx::AttributeProto::FLOAT)
            .set_f(std::numeric_limits<float>::infinity());
    }

    std::string repeatedWeights(const onnx::NodeProto& node, int side, const Dims& full) {
        return addInitializer(
            mGraph, TensorProto::FLOAT, full,
            broadcastFloats(*mConstants.find(node.input(side)), full, describeOperand(node, side)));
    }

    /// A result of one element: beside a copy of itself along its last axis, the operand meets
    /// weights of two elements, which OpenCV multiplies element by element, and the first
    /// element of the product is the result.
    void spellOutBesideCopy(onnx::NodeProto& node, int side, const Dims& result, size_t rank) {
        const std::string x = node.input(1 - side);
        Dims wide = withRank(*dimsOf(x), rank);
        wide.back() = 2;
        onnx::NodeProto& pair = appendNode(mGraph, "Concat", {x, x}, "signed");
        setAttribute(pair, "axis", onnx::AttributeProto::INT).set_i(static_cast<int64_t>(rank) - 1);
        note(pair.output(0), &wide);
        Dims product = result;  // of at least the rank of the operand
        product.back() = 2;
        std::vector<std::string> operands{pair.output(0), repeatedWeights(node, side, product)};
        if (side == 0) {
            std::swap(operands[0], operands[1]);
        }
        const std::string both = add(node.op_type(), operands, &product);
        node.set_op_type("Slice");
        node.clear_name();
        node.clear_attribute();
        node.clear_input();
        node.add_input(both);
        for (const Dims& bound : {Dims{0}, Dims{1}, Dims{std::ssize(product) - 1}}) {
            node.add_input(addIntegers(mGraph, bound));  // the start, end and axis
        }
    }

    const Constants mConstants;  // the weights stay in place while the nodes move
    const Names mSignMatters;
};

}  // namespace

void spellOutSignedProducts(onnx::GraphProto& graph, Shapes& shapes, Names& computed) {
    ProductRestater restater(graph, shapes, computed);
    restateEach(graph, [&](onnx::NodeProto& node) { restater.restate(node); });
}

void giveZerosTheirSign(onnx::GraphProto& graph, Names& computed) {
    SignRestater restater(graph, computed);
    restateEach(graph, [&](onnx::NodeProto& node) { restater.restate(node); });
}

}  // namespace pokt
