// Cast nodes and the whole numbers that they make. OpenCV rounds where ONNX truncates when it
// converts weights, and hands a computed value on unchanged whatever the type that it is cast to.
// The runtime holds every value as a float32, so a cast of weights is computed here, and a cast of
// a computed value is restated in float operations that give the numbers of the new type, or
// refused where no float can stand for them. So is a division of whole numbers, which OpenCV
// does not cut to a whole number.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "graph.h"

namespace pokt {
namespace {

using onnx::TensorProto;

constexpr int kMaxWrappedBits = 16;

struct WholeType {
    int32_t type;
    int bits;
    bool isSigned;
};

constexpr WholeType kWholeTypes[] = {
    {TensorProto::INT8, 8, true},   {TensorProto::UINT8, 8, false},
    {TensorProto::INT16, 16, true}, {TensorProto::UINT16, 16, false},
    {TensorProto::INT32, 32, true}, {TensorProto::UINT32, 32, false},
    {TensorProto::INT64, 64, true}, {TensorProto::UINT64, 64, false},
};

const WholeType* findWholeType(int32_t type) {
    const auto* found = std::ranges::find(kWholeTypes, type, &WholeType::type);
    return found == std::end(kWholeTypes) ? nullptr : found;
}

bool isReal(int32_t type) {
    return type == TensorProto::FLOAT || type == TensorProto::DOUBLE ||
           type == TensorProto::FLOAT16;
}

/// Calls `visit` with each of the tensor's values as `Stored`, from its list or else from its raw
/// data, converted to `T`.
template <typename Stored, typename T, typename List, typename Visit>
void visitValues(const TensorProto& tensor, const List& list, Visit visit) {
    const int64_t count = elementCount(tensor);
    for (int64_t i = 0; i < count; ++i) {
        Stored value{};
        if (list.empty()) {
            std::memcpy(&value, &tensor.raw_data()[i * sizeof value], sizeof value);
        } else {
            value = static_cast<Stored>(list.Get(static_cast<int>(i)));
        }
        visit(static_cast<T>(value));
    }
}

double halfValue(uint16_t bits) {
    constexpr int kFractionBits = 10;
    constexpr int kExponentBias = 15;
    const int exponent = bits >> kFractionBits & 0x1f;
    const int fraction = bits & 0x3ff;
    const double size = exponent == 0x1f
                            ? (fraction == 0 ? INFINITY : NAN)
                            : std::ldexp(exponent == 0 ? fraction : fraction + 0x400,
                                         std::max(exponent, 1) - kExponentBias - kFractionBits);
    return (bits & 0x8000) != 0 ? -size : size;
}

/// Rounds to the nearest half-precision number, ties to even, as IEEE 754 does.
uint16_t halfBits(double value) {
    constexpr double kOverflow = 65520;  // halfway between the largest half, 65504, and 2^16
    constexpr int kSmallestExponent = -14;
    const uint16_t sign = std::signbit(value) ? 0x8000 : 0;
    const double size = std::fabs(value);
    if (std::isnan(value)) {
        return sign | 0x7e00;
    }
    if (size >= kOverflow) {
        return sign | 0x7c00;
    }
    int exponent = kSmallestExponent;  // of the leading bit; subnormal halves share the smallest
    if (size >= std::ldexp(1, kSmallestExponent)) {
        std::frexp(size, &exponent);
        --exponent;
    }
    // Steps of 2^(exponent - 10): from 1024 to 2048 for a normal half, so that a carry into 2048
    // moves on to the next exponent by itself; below 1024 for a subnormal one.
    const auto steps = static_cast<int>(std::nearbyint(std::ldexp(size, 10 - exponent)));
    return static_cast<uint16_t>(sign | (((exponent - kSmallestExponent) << 10) + steps));
}

/// Calls `visit` with each element of a tensor of numbers, exactly: as a double for FLOAT, DOUBLE
/// and FLOAT16, as an int64_t for the whole number types and BOOL, and as a uint64_t for UINT64.
template <typename Visit>
void visitElements(const TensorProto& tensor, const std::string& user, Visit visit) {
    const auto& int32s = tensor.int32_data();
    switch (tensor.data_type()) {
        case TensorProto::FLOAT:
            return visitValues<float, double>(tensor, tensor.float_data(), visit);
        case TensorProto::DOUBLE:
            return visitValues<double, double>(tensor, tensor.double_data(), visit);
        case TensorProto::FLOAT16:
            return visitValues<uint16_t, uint16_t>(tensor, int32s,
                                                   [&](uint16_t bits) { visit(halfValue(bits)); });
        case TensorProto::INT8: return visitValues<int8_t, int64_t>(tensor, int32s, visit);
        case TensorProto::UINT8: return visitValues<uint8_t, int64_t>(tensor, int32s, visit);
        case TensorProto::INT16: return visitValues<int16_t, int64_t>(tensor, int32s, visit);
        case TensorProto::UINT16: return visitValues<uint16_t, int64_t>(tensor, int32s, visit);
        case TensorProto::INT32: return visitValues<int32_t, int64_t>(tensor, int32s, visit);
        case TensorProto::INT64:
            return visitValues<int64_t, int64_t>(tensor, tensor.int64_data(), visit);
        case TensorProto::UINT32:
            return visitValues<uint32_t, int64_t>(tensor, tensor.uint64_data(), visit);
        case TensorProto::UINT64:
            return visitValues<uint64_t, uint64_t>(tensor, tensor.uint64_data(), visit);
        case TensorProto::BOOL:
            return visitValues<uint8_t, int64_t>(tensor, int32s,
                                                 [&](int64_t n) { visit(int64_t{n != 0}); });
        default:
            refuse(user, " casts weights of type ", typeName(tensor.data_type()),
                   ", which the runtime lacks; convert them to float32");
    }
}

/// The bytes of one element of a type that isKnownType takes.
size_t elementSize(int32_t type) {
    if (type == TensorProto::FLOAT || type == TensorProto::DOUBLE) {
        return type == TensorProto::FLOAT ? sizeof(float) : sizeof(double);
    }
    if (type == TensorProto::FLOAT16 || type == TensorProto::BOOL) {
        return type == TensorProto::BOOL ? 1 : 2;
    }
    return findWholeType(type)->bits / 8;
}

/// The lowest bits of a whole number, read as a number of the type: 300 becomes 44 as UINT8.
int64_t wrap(int64_t value, const WholeType& type) {
    if (type.bits == 64) {
        return value;
    }
    const uint64_t range = uint64_t{1} << type.bits;
    const uint64_t bits = static_cast<uint64_t>(value) & (range - 1);
    return type.isSigned && bits >= range / 2 ? static_cast<int64_t>(bits - range)
                                              : static_cast<int64_t>(bits);
}

/// A DOUBLE weight may lie beyond the float range of the engine's own numberText.
std::string realText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

/// A real number cut towards zero, and then wrapped as whole numbers are.
int64_t truncate(double value, const WholeType& type, const std::string& user) {
    constexpr double kLimit = 0x1p63;
    const double whole = std::trunc(value);
    if (!(whole >= -kLimit && whole < 2 * kLimit)) {  // NaN too
        refuse(user, " casts ", realText(value), " to ", typeName(type.type),
               ", for which ONNX defines no value; give the weights values within its range");
    }
    const uint64_t bits = whole < kLimit ? static_cast<uint64_t>(static_cast<int64_t>(whole))
                                         : static_cast<uint64_t>(whole);
    return wrap(static_cast<int64_t>(bits), type);
}

template <typename T>
void append(std::string& bytes, T value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void appendWhole(std::string& bytes, int64_t value, const WholeType& type) {
    switch (type.bits) {
        case 8: return append(bytes, static_cast<int8_t>(value));
        case 16: return append(bytes, static_cast<int16_t>(value));
        case 32: return append(bytes, static_cast<int32_t>(value));
        default: return append(bytes, value);
    }
}

/// Converts one number, a real or a whole one, to the type.
template <typename Number>
void appendAs(std::string& bytes, Number value, int32_t type, const std::string& user) {
    if (type == TensorProto::FLOAT) {
        append(bytes, static_cast<float>(value));
    } else if (type == TensorProto::DOUBLE) {
        append(bytes, static_cast<double>(value));
    } else if (type == TensorProto::FLOAT16) {
        append(bytes, halfBits(static_cast<double>(value)));
    } else if (type == TensorProto::BOOL) {
        append(bytes, static_cast<uint8_t>(value != 0));  // NaN too
    } else if constexpr (std::is_floating_point_v<Number>) {
        appendWhole(bytes, truncate(value, *findWholeType(type), user), *findWholeType(type));
    } else {
        appendWhole(bytes, wrap(static_cast<int64_t>(value), *findWholeType(type)),
                    *findWholeType(type));
    }
}

bool isKnownType(int32_t type) {
    return isReal(type) || findWholeType(type) || type == TensorProto::BOOL;
}

// ---- Whole numbers among computed values ----------------------------------------------------

/// Appends, in front of a Cast of a computed value or a division of whole numbers, the float
/// operations that stand in for it, and keeps track of the values of whole number types.
class WholeNumberRestater {
public:
    WholeNumberRestater(onnx::GraphProto& graph, Names& computed)
        : mGraph(graph), mConstants(graph), mComputed(computed) {}

    void restate(onnx::NodeProto& node) {
        if (node.op_type() == "Cast") {
            restateCast(node);
            return;
        }
        const auto& operands = node.input();
        const auto whole = std::ranges::find_if(
            operands, [&](const std::string& name) { return mWholeTypes.contains(name); });
        if (whole == operands.end() || node.op_type() == "Shape") {
            return;
        }
        const int32_t type = mWholeTypes.at(*whole);
        if (node.op_type() == "Div") {
            restateDivision(node, type);
        } else if ((node.op_type() == "ReduceMean" || node.op_type() == "Pow") &&
                   mWholeTypes.contains(node.input(0))) {
            cutResult(node, type, false);
        } else if (leavesRange(node.op_type()) && findWholeType(type)->bits <= kMaxWrappedBits) {
            cutResult(node, type, true);
        } else if (node.op_type() == "Resize" &&
                   textAttribute(node, "mode", "nearest") != "nearest") {
            refuse(describe(node), " interpolates numbers of type ", typeName(type),
                   ", whose results ONNX makes whole, and the runtime leaves them as fractions; "
                   "cast them to FLOAT before it");
        }
        for (const std::string& result : node.output()) {
            mWholeTypes[result] = type;
        }
    }

private:
    void restateCast(onnx::NodeProto& cast) {
        const int32_t type = static_cast<int32_t>(intAttribute(cast, "to", 0));
        if (type == TensorProto::FLOAT || type == TensorProto::DOUBLE) {
            return;  // the runtime's own numbers
        }
        if (isReal(type) || type == TensorProto::BFLOAT16) {
            refuse(describe(cast), " casts a computed value to ", typeName(type),
                   ", which the runtime cannot hold: it computes in float32; export the model in "
                   "float32");
        }
        // A float holds few of the large unsigned numbers that a negative whole number becomes.
        if (!isKnownType(type) || type == TensorProto::UINT32 || type == TensorProto::UINT64) {
            refuse(describe(cast), " casts a computed value to ", typeName(type),
                   ", which the runtime lacks; cast it to FLOAT or INT64 instead");
        }
        const std::string& x = cast.input(0);
        if (type == TensorProto::BOOL) {
            cast.set_op_type("Identity");
            cast.clear_attribute();
            cast.set_input(0,
                           inColumn(realOf(x), [&](const std::string& v) { return nonZero(v); }));
            return;
        }
        const bool isWhole = mWholeTypes.contains(x);
        cast.set_input(0, inColumn(realOf(x), [&](const std::string& v) {
                           return wrapped(isWhole ? v : truncated(v), *findWholeType(type));
                       }));
        mWholeTypes[cast.output(0)] = type;
    }

    /// The operations of whole numbers whose result may leave the range of their type, such as
    /// the Abs of -128 as INT8. Their definitions give no rule for it; the reference computation of
    /// ONNX, in the types of numpy, keeps the low bits, as two's complement arithmetic does.
    static bool leavesRange(const std::string& op) {
        return op == "Abs" || op == "Neg" || op == "Add" || op == "Sub" || op == "Mul";
    }

    /// ONNX cuts the quotient of whole numbers towards zero, and keeps the low bits of one beyond
    /// their type, such as -128 / -1 as INT8. Where the dividend is below 2^24, the float quotient
    /// rounds to a whole number only where the exact one is whole, so that it cuts to the same
    /// number.
    void restateDivision(onnx::NodeProto& division, int32_t type) {
        const std::string quotient =
            add("Div", {realOf(division.input(0)), realOf(division.input(1))}).output(0);
        division.set_op_type("Cast");
        division.clear_input();
        division.add_input(quotient);
        setAttribute(division, "to", onnx::AttributeProto::INT).set_i(type);
        restateCast(division);
    }

    /// A mean or a power of whole numbers is a whole number of their type, and so is the result
    /// of other arithmetic, which may leave the range of the type: the float result goes through
    /// a Cast to that type, which cuts a fraction and keeps the low bits. `isWhole` tells that the
    /// float result has no fraction to cut.
    void cutResult(onnx::NodeProto& node, int32_t type, bool isWhole) {
        onnx::NodeProto& real = add(node.op_type(), {});
        real.mutable_input()->CopyFrom(node.input());
        real.mutable_attribute()->CopyFrom(node.attribute());
        real.set_name(node.name());
        node.set_op_type("Cast");
        node.clear_name();
        node.clear_attribute();
        node.clear_input();
        node.add_input(real.output(0));
        setAttribute(node, "to", onnx::AttributeProto::INT).set_i(type);
        if (isWhole) {
            mWholeTypes[real.output(0)] = type;
        }
        restateCast(node);
    }

    /// The value as floats: weights converted here, a computed value through a Cast.
    std::string realOf(const std::string& value) {
        if (const TensorProto* weights = mConstants.find(value)) {
            const TensorProto real = castTensor(*weights, TensorProto::FLOAT, "'" + value + "'");
            return addInitializer(mGraph, TensorProto::FLOAT,
                                  {real.dims().begin(), real.dims().end()}, real.raw_data());
        }
        onnx::NodeProto& cast = add("Cast", {value});
        setAttribute(cast, "to", onnx::AttributeProto::INT).set_i(TensorProto::FLOAT);
        return cast.output(0);
    }

    /// OpenCV computes some of the operations below rightly only in four dimensions: they work
    /// on x as one column of channels, and their result gets the shape of x back.
    template <typename Steps>
    std::string inColumn(const std::string& x, Steps steps) {
        if (mColumnDims.empty()) {
            mColumnDims = addIntegers(mGraph, {1, -1, 1, 1});
        }
        const std::string dims = appendNode(mGraph, "Shape", {x}, "cast").output(0);
        const std::string result = steps(add("Reshape", {x, mColumnDims}).output(0));
        return add("Reshape", {result, dims}).output(0);
    }

    /// x != 0 as Not(|x| < the smallest normal float), which holds for NaN too. OpenCV takes
    /// subnormal numbers for zeros in all its operations.
    std::string nonZero(const std::string& x) {
        const std::string size = add("Abs", {x}).output(0);
        const std::string tiny = addScalar(mGraph, std::numeric_limits<float>::min());
        return add("Not", {add("Less", {size, tiny}).output(0)}).output(0);
    }

    /// x cut towards zero, as max(floor(x), 0) - max(-ceil(x), 0) + 0. OpenCV's Relu gives -0
    /// for a negative number, so that the difference is -0 for one between -1 and 0, where the
    /// whole number is 0; adding 0 makes it +0, which a division by it tells apart.
    std::string truncated(const std::string& x) {
        const std::string up = add("Relu", {add("Floor", {x}).output(0)}).output(0);
        const std::string down =
            add("Relu", {add("Neg", {add("Ceil", {x}).output(0)}).output(0)}).output(0);
        return add("Add", {add("Sub", {up, down}).output(0), addScalar(mGraph, 0)}).output(0);
    }

    /// The lowest bits of a whole number x, read as a number of the type. Each step is exact in
    /// floats for every whole number that a float holds, since each result is a whole number
    /// below 2^16. A float holds few of the numbers below 2^32, so those of 32 bits are left as
    /// they are; from a real number out of their range, ONNX defines no value.
    std::string wrapped(const std::string& x, const WholeType& type) {
        if (type.bits > kMaxWrappedBits) {
            return x;
        }
        std::string bits = lessMultiples(x, type.bits);  // from 0 to 2^bits - 1
        if (!type.isSigned) {
            return bits;
        }
        // Takes 2^bits off those from 2^(bits - 1) on.
        const std::string upper = floorOfScaled(bits, std::ldexp(1.f, 1 - type.bits));
        return add("Sub",
                   {bits,
                    add("Mul", {upper, addScalar(mGraph, std::ldexp(1.f, type.bits))}).output(0)})
            .output(0);
    }

    /// x - 2^bits * floor(x / 2^bits).
    std::string lessMultiples(const std::string& x, int bits) {
        const std::string count = floorOfScaled(x, std::ldexp(1.f, -bits));
        const std::string multiple =
            add("Mul", {count, addScalar(mGraph, std::ldexp(1.f, bits))}).output(0);
        return add("Sub", {x, multiple}).output(0);
    }

    std::string floorOfScaled(const std::string& x, float factor) {
        return add("Floor", {add("Mul", {x, addScalar(mGraph, factor)}).output(0)}).output(0);
    }

    onnx::NodeProto& add(std::string_view op, const std::vector<std::string>& operands) {
        onnx::NodeProto& node = appendNode(mGraph, op, operands, "cast");
        mComputed.insert(node.output(0));
        return node;
    }

    onnx::GraphProto& mGraph;
    const Constants mConstants;  // the weights stay in place while the nodes move
    Names& mComputed;
    std::unordered_map<std::string, int32_t> mWholeTypes;  ///< of the computed values
    std::string mColumnDims;  ///< the name of the weights [1, -1, 1, 1], once they are needed
};

}  // namespace

TensorProto castTensor(const TensorProto& tensor, int32_t type, const std::string& user) {
    if (!isKnownType(type)) {
        refuse(user, " casts to ", typeName(type),
               ", which the runtime lacks; cast to FLOAT or INT64 instead");
    }
    // Weights may be as large as a tensor gets: they are converted in place of the result, one
    // element after the other.
    std::string bytes;
    bytes.reserve(elementCount(tensor) * elementSize(type));
    visitElements(tensor, user, [&](auto value) { appendAs(bytes, value, type, user); });
    TensorProto cast;
    cast.set_data_type(type);
    *cast.mutable_dims() = tensor.dims();
    cast.set_raw_data(std::move(bytes));
    return cast;
}

void castConstants(onnx::GraphProto& graph) {
    Constants constants(graph);
    for (onnx::NodeProto& node : *graph.mutable_node()) {
        const TensorProto* operand =
            node.op_type() == "Cast" && isStandard(node) && hasOperand(node, 0)
                ? constants.find(node.input(0))
                : nullptr;
        if (!operand) {
            continue;
        }
        TensorProto value =
            castTensor(*operand, static_cast<int32_t>(intAttribute(node, "to", 0)), describe(node));
        node.set_op_type("Constant");
        node.clear_input();
        node.clear_attribute();
        *setAttribute(node, "value", onnx::AttributeProto::TENSOR).mutable_t() = std::move(value);
        constants.add(node);
    }
}

void restateCasts(onnx::GraphProto& graph, Names& computed) {
    WholeNumberRestater restater(graph, computed);
    restateEach(graph, [&](onnx::NodeProto& node) {
        const auto& operands = node.input();
        if (std::ranges::any_of(operands,
                                [&](const std::string& name) { return computed.contains(name); })) {
            restater.restate(node);
        }
    });
}

void passCastsOn(onnx::GraphProto& graph, const Names& computed) {
    for (onnx::NodeProto& node : *graph.mutable_node()) {
        if (node.op_type() == "Cast" && isStandard(node) && hasOperand(node, 0) &&
            computed.contains(node.input(0))) {
            node.set_op_type("Identity");
            node.clear_attribute();
        }
    }
}

}  // namespace pokt
