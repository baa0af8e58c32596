// Exporters work out paddings, slices and sizes with small chains of integer nodes. Neither shape
// inference nor OpenCV follows all of them, so they are computed here and become constants.

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>
#include <utility>

#include "graph.h"

namespace pokt {
namespace {

// Bounds each tensor that is read and the fill that repeat writes. The result of a Concat may be
// longer; isReadable then keeps it out of later folds.
constexpr int64_t kMaxIntegers = 64;

/// A scalar, a list or a table of a few whole numbers.
struct Integers {
    // Empty for a scalar, which still has one value. The values lie row by row, the last dimension
    // running fastest.
    Dims dims;
    Dims values;
};

/// Nothing where a node is not of a form that is folded; the later steps then judge it.
using Folded = std::optional<Integers>;
using Operands = std::vector<Integers>;

Integers listOf(const Dims& values) {
    return {{std::ssize(values)}, values};
}

bool isReadable(const onnx::TensorProto& tensor) {
    return tensor.data_type() == onnx::TensorProto::INT64 && elementCount(tensor) <= kMaxIntegers;
}

// Takes null as well, so the result of a lookup can be passed on unchecked.
Folded read(const onnx::TensorProto* tensor) {
    if (!tensor || !isReadable(*tensor)) {
        return {};
    }
    return Integers{{tensor->dims().begin(), tensor->dims().end()}, integersOf(*tensor)};
}

// With both numbers within 32 bits, no sum, difference or product can overflow 64 bits. Division
// drops the fraction toward zero, as in -7 / 2 = -3. Any op other than the first three divides, so
// the caller must pass one of the four.
std::optional<int64_t> calculate(const std::string& op, int64_t a, int64_t b) {
    if (!std::in_range<int32_t>(a) || !std::in_range<int32_t>(b) || (op == "Div" && b == 0)) {
        return {};
    }
    return op == "Add" ? a + b : op == "Sub" ? a - b : op == "Mul" ? a * b : a / b;
}

// Takes operands of equal dimensions, or a right one with a single value: [2,3] times 4 gives
// [8,12]. A scalar on the left of a longer list is not folded.
Folded combine(const std::string& op, const Integers& a, const Integers& b) {
    if (a.dims.size() > 1 || b.dims.size() > 1 || (a.dims != b.dims && b.values.size() != 1)) {
        return {};
    }
    // A scalar combined with a list of one value becomes a list of one, as broadcasting has it.
    Integers result{a.dims.empty() ? b.dims : a.dims};
    for (size_t i = 0; i < a.values.size(); ++i) {
        // The remainder is always 0 for a single right value and i for lists of equal length. Two
        // empty lists never get here, so there is no division by zero.
        const auto value = calculate(op, a.values[i], b.values[i % b.values.size()]);
        if (!value) {
            return {};
        }
        result.values.push_back(*value);
    }
    return result;
}

// The indices are overwritten with the values they pick, so the result has their dimensions: a
// scalar index gives a scalar. In [1,3,224,224], index -1 becomes (-1 + 4) % 4 = 3 and picks 224.
// An empty list fails the range test before the remainder is taken.
Folded gather(const Integers& list, Integers indices) {
    const int64_t size = std::ssize(list.values);
    for (int64_t& index : indices.values) {
        if (list.dims.size() != 1 || index < -size || index >= size) {
            return {};
        }
        index = list.values[(index + size) % size];
    }
    return indices;
}

// Scalars are turned down, since only lists have an axis to be joined along.
Folded concatenate(const Operands& lists) {
    Dims values;
    for (const Integers& list : lists) {
        if (list.dims.size() != 1) {
            return {};
        }
        values.insert(values.end(), list.values.begin(), list.values.end());
    }
    return listOf(values);
}

/// Along the first axis. The operands are the data, start, end, axis and step.
Folded slice(const Operands& in) {
    const auto isSingle = [](const Integers& operand) { return operand.values.size() == 1; };
    // Data with values has no dimension of zero, so the division by rowNum below is defined.
    // Bounds with several values would cut several axes, which is not folded.
    if (in[0].dims.empty() || in[0].values.empty() ||
        !std::all_of(in.begin() + 1, in.end(), isSingle)) {
        return {};
    }
    const int64_t axis = in.size() > 3 ? in[3].values[0] : 0;
    const int64_t step = in.size() > 4 ? in[4].values[0] : 1;
    // Only axis 0 written as 0 passes; a list sliced along axis -1 is left to the later steps.
    if (axis != 0 || (step != 1 && step != -1)) {
        return {};
    }
    const int64_t rowNum = in[0].dims[0];
    const int64_t rowSize = std::ssize(in[0].values) / rowNum;
    const auto rowAt = [&](int64_t index, int64_t lowest) {
        // A backward slice starts at a real row, at most rowNum - 1, and may end at -1, just
        // before the first row. A forward one may end at rowNum. With 4 rows, step -1, start -1
        // and the lowest possible end, the start becomes 3 and the end -1, so (-1 - 3) * -1 = 4
        // rows are taken: 3, 2, 1, 0.
        return std::clamp(index < 0 ? index + rowNum : index, lowest, rowNum - (step < 0 ? 1 : 0));
    };
    const int64_t first = rowAt(in[1].values[0], 0);
    Integers result{in[0].dims};
    // Bounds that cross give a negative count, which becomes an empty result.
    result.dims[0] =
        std::max<int64_t>((rowAt(in[2].values[0], step < 0 ? -1 : 0) - first) * step, 0);
    for (int64_t i = 0; i < result.dims[0]; ++i) {
        const auto row = in[0].values.begin() + (first + i * step) * rowSize;
        result.values.insert(result.values.end(), row, row + rowSize);
    }
    return result;
}

// Without perm, ONNX reverses the axes, which for a table is the same swap as [1,0]. The first
// entry tells the two orders of a table apart, so the second is not looked at.
Folded transpose(const onnx::NodeProto& node, const Integers& table) {
    const onnx::AttributeProto* order = findAttribute(node, "perm");
    if (table.dims.size() != 2 || (order && (order->ints_size() != 2 || order->ints(0) != 1))) {
        return {};
    }
    Integers result{{table.dims[1], table.dims[0]}};
    for (int64_t i = 0; i < std::ssize(table.values); ++i) {
        // Walks the result in its own order. For a 2x3 table 1 to 6, i = 3 reads 3 % 2 * 3 + 3 / 2
        // = 4, the value 5; the whole result is 1,4,2,5,3,6.
        result.values.push_back(
            table.values[i % table.dims[0] * table.dims[1] + i / table.dims[0]]);
    }
    return result;
}

// The -1 counts as 1 while the others are multiplied, then takes what is left: 8 values into
// [-1,2] give 8 / 2 = 4 rows. The final comparison turns down uneven divisions, such as 7 values
// into [-1,2], and a second -1. A 0, which ONNX reads as a copied dimension, makes the count 0, so
// values with such a target are not folded.
Folded reshape(const Dims& values, Dims dims) {
    if (const auto free = std::ranges::find(dims, -1); free != dims.end()) {
        *free = 1;
        *free = std::ssize(values) / std::max<int64_t>(elementCount(dims), 1);
    }
    return elementCount(dims) == std::ssize(values) ? Folded({dims, values}) : Folded();
}

// Without a value attribute ONNX fills with FLOAT zeros, so read gets null and nothing is folded.
Folded repeat(const onnx::NodeProto& node, const Dims& dims) {
    const onnx::AttributeProto* attribute = findAttribute(node, "value");
    const Folded value = read(attribute && attribute->has_t() ? &attribute->t() : nullptr);
    if (!value || value->values.size() != 1 || elementCount(dims) > kMaxIntegers) {
        return {};
    }
    return Integers{dims, Dims(elementCount(dims), value->values[0])};
}

/// The dimensions from `start` to `end`, which opset 15 added, each counted from the end where
/// negative and then held within the rank.
Folded shapeOf(const onnx::NodeProto& node, const Dims& dims) {
    const auto rank = std::ssize(dims);
    const auto bound = [&](int64_t axis) {
        return std::clamp<int64_t>(axis < 0 ? axis + rank : axis, 0, rank);
    };
    // Without attributes the whole shape is taken. For [1,3,224,224], a start of -2 becomes 2 and
    // the end stays 4, which gives [224,224].
    const int64_t start = bound(intAttribute(node, "start", 0));
    const int64_t end = bound(intAttribute(node, "end", rank));
    if (end <= start) {
        return {};  // no tensor of the runtime is empty: the later steps judge it
    }
    return listOf(Dims(dims.begin() + start, dims.begin() + end));
}

/// There is at least one operand.
Folded evaluate(const onnx::NodeProto& node, const Operands& in) {
    const std::string& op = node.op_type();
    // No conversion is needed, because read lets only INT64 operands through.
    if (op == "Cast" && intAttribute(node, "to", 0) == onnx::TensorProto::INT64) {
        return in[0];
    }
    // Stands before the test for two operands because the axes are an attribute in older opsets
    // and a second operand in newer ones.
    if (op == "Unsqueeze" && in[0].dims.empty()) {
        return listOf(in[0].values);
    }
    if (op == "Concat") {
        return concatenate(in);
    }
    if (op == "Transpose") {
        return transpose(node, in[0]);
    }
    if (op == "ConstantOfShape") {
        return repeat(node, in[0].values);
    }
    if (op == "Slice" && in.size() >= 3) {
        return slice(in);
    }
    // From here on in[1] is read without further checks.
    if (in.size() != 2) {
        return {};
    }
    if (op == "Add" || op == "Sub" || op == "Mul" || op == "Div") {
        return combine(op, in[0], in[1]);
    }
    if (op == "Gather") {
        return gather(in[0], in[1]);
    }
    return op == "Reshape" ? reshape(in[0].values, in[1].values) : Folded();
}

Folded fold(const onnx::NodeProto& node, const Constants& constants, const Shapes& shapes) {
    if (!hasOperand(node, 0) || node.output_size() != 1 || !isStandard(node)) {
        return {};
    }
    if (node.op_type() == "Shape") {
        // Only the dimensions matter here, so a constant of any type and size will do. The
        // inferred shapes are asked only for names that are not constants.
        if (const onnx::TensorProto* tensor = constants.find(node.input(0))) {
            return shapeOf(node, {tensor->dims().begin(), tensor->dims().end()});
        }
        return shapes.contains(node.input(0)) ? shapeOf(node, shapes.at(node.input(0))) : Folded();
    }
    // A Concat may name one list any number of times, so its operands are counted first.
    int64_t count = 0;
    for (const std::string& name : node.input()) {
        const onnx::TensorProto* tensor = constants.find(name);
        if (!tensor || !isReadable(*tensor)) {
            return {};
        }
        count += elementCount(*tensor);
    }
    // The sum is passed as a single dimension, which refuses the model when it exceeds
    // kMaxElements, before any operand is copied.
    spelledOutCount(std::span(&count, 1),
                    "the operands of " + describe(node) + ", computed at load,");
    Operands operands;
    for (const std::string& name : node.input()) {
        // read cannot come back empty, as the loop above has put each name to the same test.
        operands.push_back(*read(constants.find(name)));
    }
    if (node.op_type() == "Slice" && operands.size() == 1) {
        // Before opset 10, its bounds are attributes.
        for (const char* bound : {"starts", "ends", "axes"}) {
            // The order of the names matches the operands that slice expects. Without axes three
            // operands remain, and slice takes axis 0.
            if (const onnx::AttributeProto* listed = findAttribute(node, bound)) {
                operands.push_back(listOf(Dims(listed->ints().begin(), listed->ints().end())));
            }
        }
    }
    return evaluate(node, operands);
}

// The output keeps its name, so the nodes that read it need no change. The value has to be a copy,
// since the inputs and attributes it came from are cleared.
void turnIntoConstant(onnx::NodeProto& node, const Integers& value) {
    node.set_op_type("Constant");
    node.clear_input();
    node.clear_attribute();
    onnx::TensorProto& tensor =
        *setAttribute(node, "value", onnx::AttributeProto::TENSOR).mutable_t();
    tensor.set_data_type(onnx::TensorProto::INT64);
    tensor.mutable_dims()->Add(value.dims.begin(), value.dims.end());
    tensor.set_raw_data(bytesOf(value.values));
}

}  // namespace

// Goes through the nodes once, in stored order, so a chain folds in one call only where each node
// follows its operands. A folded node has no operand left and is not folded again, so repeated
// calls come to an end with false.
bool foldIntegers(onnx::GraphProto& graph, const Shapes& shapes) {
    Constants constants(graph);
    bool hasFolded = false;
    for (onnx::NodeProto& node : *graph.mutable_node()) {
        const Folded value = fold(node, constants, shapes);
        if (value && value->dims.size() <= kMaxRank) {
            turnIntoConstant(node, *value);
            // Lets the nodes after this one read the result in the same pass, as in Shape, Gather,
            // Concat.
            constants.add(node);
            hasFolded = true;
        }
    }
    return hasFolded;
}

// Rewrites Slices that have their bounds as attributes to rising, non-negative axes and bounds
// within the dimensions. For [1,3,224,224], axes [-1,1], starts [-100,0] and ends [1000,2] become
// axes [1,3], starts [0,124] and ends [2,224].
bool settleSliceBounds(onnx::GraphProto& graph, const Shapes& shapes) {
    bool hasSettled = false;
    for (onnx::NodeProto& node : *graph.mutable_node()) {
        const onnx::AttributeProto* starts = findAttribute(node, "starts");
        const onnx::AttributeProto* ends = findAttribute(node, "ends");
        if (node.op_type() != "Slice" || !isStandard(node) || !starts || !ends ||
            !hasOperand(node, 0) || !shapes.contains(node.input(0))) {
            continue;
        }
        const Dims& dims = shapes.at(node.input(0));
        const auto rank = std::ssize(dims);
        const int count = starts->ints_size();
        Dims axes(count);
        // Without an axes attribute, the bounds belong to the first axes in order.
        std::iota(axes.begin(), axes.end(), 0);
        if (const onnx::AttributeProto* listed = findAttribute(node, "axes")) {
            axes.assign(listed->ints().begin(), listed->ints().end());
        }
        // Has to come before the loop below, which uses each axis as an index into dims.
        if (ends->ints_size() != count || std::ssize(axes) != count ||
            std::ranges::any_of(axes, [&](int64_t axis) { return axis < -rank || axis >= rank; })) {
            continue;  // the checks refuse it
        }
        std::map<int64_t, std::pair<int64_t, int64_t>> byAxis;  // the start and end of each axis
        for (int i = 0; i < count; ++i) {
            const int64_t axis = axes[i] < 0 ? axes[i] + rank : axes[i];
            const auto settled = [dim = dims[axis]](int64_t bound) {
                return std::clamp(bound < 0 ? bound + dim : bound, int64_t{0}, dim);
            };
            byAxis[axis] = {settled(starts->ints(i)), settled(ends->ints(i))};
        }
        if (std::ssize(byAxis) != count) {
            continue;  // an axis named twice
        }
        Dims settled[3];  // the axes in rising order, their starts and their ends
        for (const auto& [axis, bounds] : byAxis) {
            settled[0].push_back(axis);
            settled[1].push_back(bounds.first);
            settled[2].push_back(bounds.second);
        }
        // Writes only on a real difference. settleShapes goes round again on true, so writing each
        // time would keep it busy until its limit of rounds.
        if (settled[0] != axes || !std::ranges::equal(settled[1], starts->ints()) ||
            !std::ranges::equal(settled[2], ends->ints())) {
            // setList erases the old attribute first, so starts and ends must not be read after
            // these calls.
            setList(node, "axes", settled[0]);
            setList(node, "starts", settled[1]);
            setList(node, "ends", settled[2]);
            hasSettled = true;
        }
    }
    return hasSettled;
}

}  // namespace pokt
