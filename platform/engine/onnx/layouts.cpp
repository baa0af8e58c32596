// Exporters lay out weights anew with small chains of nodes: slopes unsqueezed to the rank of their
// input, scales sliced out of a longer list, joined from parts or cast from another type, a table
// transposed. OpenCV
// works such chains out at import in its own way, and the steps that restate a PRelu or a
// BatchNormalization see weights only, so the chains are computed here and become weights.

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include "graph.h"

namespace pokt {
namespace {

using onnx::TensorProto;

/// The operators whose result is their float operand laid out anew, without arithmetic.
bool isLayout(const std::string& op) {
    return op == "Identity" || op == "Reshape" || op == "Squeeze" || op == "Unsqueeze" ||
           op == "Flatten" || op == "Slice" || op == "Transpose" || op == "Gather" ||
           op == "Concat";
}

/// Nothing where the node is not of a form that is folded; the later steps then judge it as today.
using Folded = std::optional<TensorProto>;

TensorProto floats(const Dims& dims, std::string bytes) {
    TensorProto tensor;
    tensor.set_data_type(TensorProto::FLOAT);
    tensor.mutable_dims()->Add(dims.begin(), dims.end());
    tensor.set_raw_data(std::move(bytes));
    return tensor;
}

/// The weights of the graph by name, to be read and, once nothing else reads them, let go.
class Weights {
public:
    explicit Weights(onnx::GraphProto& graph) : mGraph(graph) {
        for (TensorProto& tensor : *graph.mutable_initializer()) {
            mTensors[tensor.name()] = &tensor;
        }
        for (const onnx::NodeProto& node : graph.node()) {
            for (const std::string& name : node.input()) {
                ++mReaders[name];
            }
        }
        for (const auto* infos : {&graph.input(), &graph.output()}) {
            for (const onnx::ValueInfoProto& info : *infos) {
                mBoundaries.insert(info.name());
            }
        }
    }

    void add(onnx::NodeProto& node) {
        if (node.op_type() != "Constant" || node.attribute_size() != 1 ||
            !node.attribute(0).has_t() || node.attribute(0).name() != "value") {
            return;
        }
        mTensors[node.output(0)] = node.mutable_attribute(0)->mutable_t();
    }

    TensorProto* find(const std::string& name) const {
        const auto found = mTensors.find(name);
        return found == mTensors.end() ? nullptr : found->second;
    }

    bool isBoundary(const std::string& name) const { return mBoundaries.contains(name); }

    /// Whether the node at hand is the only reader of the weights, which it may then take over.
    bool isOnlyReader(const std::string& name) const {
        const auto found = mReaders.find(name);
        return found != mReaders.end() && found->second == 1 && !isBoundary(name);
    }

    /// Takes note that the weights are no longer read: their data go at once, and the tensor or
    /// node that held them when the pass ends.
    void letGo(const std::string& name) {
        TensorProto* tensor = find(name);
        tensor->clear_raw_data();
        tensor->clear_float_data();
        mUnread.insert(name);
        mTensors.erase(name);
    }

    void dropUnread() {
        if (mUnread.empty()) {
            return;
        }
        eraseIf(*mGraph.mutable_initializer(),
                [&](const TensorProto& tensor) { return mUnread.contains(tensor.name()); });
        eraseIf(*mGraph.mutable_node(), [&](const onnx::NodeProto& node) {
            return node.op_type() == "Constant" && mUnread.contains(node.output(0));
        });
    }

private:
    onnx::GraphProto& mGraph;
    std::unordered_map<std::string, TensorProto*> mTensors;
    std::unordered_map<std::string, int> mReaders;
    Names mBoundaries;
    Names mUnread;
};

/// A list of whole numbers that the node takes from an operand, or else from an attribute, as the
/// opset of the file has it. Nothing where it is computed or of another type.
std::optional<Dims> listOf(const onnx::NodeProto& node, int operand, std::string_view attribute,
                           const Weights& weights) {
    if (const onnx::AttributeProto* found = findAttribute(node, attribute)) {
        return Dims(found->ints().begin(), found->ints().end());
    }
    if (!hasOperand(node, operand)) {
        return Dims{};
    }
    const TensorProto* tensor = weights.find(node.input(operand));
    if (!tensor ||
        (tensor->data_type() != TensorProto::INT64 && tensor->data_type() != TensorProto::INT32)) {
        return {};
    }
    return integersOf(castTensor(*tensor, TensorProto::INT64, describeOperand(node, operand)));
}

/// An axis counted from the end counted from the front; nothing where it lies beyond the rank.
std::optional<int64_t> axisIn(int64_t axis, int64_t rank) {
    axis += axis < 0 ? rank : 0;
    return axis >= 0 && axis < rank ? std::optional(axis) : std::nullopt;
}

/// The axes, each counted from the front, once; nothing where one is out of place.
std::optional<Dims> axesIn(const Dims& axes, int64_t rank) {
    Dims result;
    for (const int64_t axis : axes) {
        const auto found = axisIn(axis, rank);
        if (!found || std::ranges::find(result, *found) != result.end()) {
            return {};
        }
        result.push_back(*found);
    }
    return result;
}

std::optional<Dims> reshaped(const onnx::NodeProto& node, const Dims& in, const Weights& weights) {
    const std::optional<Dims> shape = listOf(node, 1, "shape", weights);
    if (!shape || !hasOperand(node, 1)) {
        return {};
    }
    const bool keepsZero = intAttribute(node, "allowzero", 0) != 0;
    Dims dims = *shape;
    std::optional<size_t> free;
    for (size_t i = 0; i < dims.size(); ++i) {
        if (dims[i] == 0 && !keepsZero) {
            if (i >= in.size()) {
                return {};
            }
            dims[i] = in[i];
        } else if (dims[i] == -1 && !free) {
            free = i;
        } else if (dims[i] < 0) {
            return {};
        }
    }
    const int64_t count = elementCount(in);
    if (free) {
        dims[*free] = 1;
        const int64_t rest = elementCount(dims);
        if (rest == 0 || count % rest != 0) {
            return {};
        }
        dims[*free] = count / rest;
    }
    return elementCount(dims) == count ? std::optional(dims) : std::nullopt;
}

std::optional<Dims> squeezed(const onnx::NodeProto& node, const Dims& in, const Weights& weights) {
    const std::optional<Dims> listed = listOf(node, 1, "axes", weights);
    const std::optional<Dims> axes = listed ? axesIn(*listed, std::ssize(in)) : std::nullopt;
    if (!axes) {
        return {};
    }
    Dims dims;
    for (int64_t axis = 0; axis < std::ssize(in); ++axis) {
        const bool isNamed = std::ranges::find(*axes, axis) != axes->end();
        if (isNamed && in[axis] != 1) {
            return {};
        }
        if (!(isNamed || (axes->empty() && in[axis] == 1))) {
            dims.push_back(in[axis]);
        }
    }
    return dims;
}

std::optional<Dims> unsqueezed(const onnx::NodeProto& node, const Dims& in,
                               const Weights& weights) {
    const std::optional<Dims> listed = listOf(node, 1, "axes", weights);
    const int64_t rank = std::ssize(in) + (listed ? std::ssize(*listed) : 0);
    const std::optional<Dims> axes = listed ? axesIn(*listed, rank) : std::nullopt;
    if (!axes || axes->empty()) {
        return {};
    }
    Dims dims;
    auto next = in.begin();
    for (int64_t axis = 0; axis < rank; ++axis) {
        dims.push_back(std::ranges::find(*axes, axis) != axes->end() ? 1 : *next++);
    }
    return dims;
}

std::optional<Dims> flattened(const onnx::NodeProto& node, const Dims& in) {
    int64_t axis = intAttribute(node, "axis", 1);
    axis += axis < 0 ? std::ssize(in) : 0;
    if (axis < 0 || axis > std::ssize(in)) {
        return {};
    }
    const std::span<const int64_t> all(in);
    return Dims{elementCount(all.first(axis)), elementCount(all.subspan(axis))};
}

/// The elements that a walk over `dims` meets, starting at `first` and moving by `steps[axis]`
/// elements along each axis. It is how both a slice and a transposition read their operand.
std::string gathered(const onnx::NodeProto& node, std::string_view from, const Dims& dims,
                     int64_t first, const Dims& steps) {
    const int64_t count =
        spelledOutCount(dims, "the result of " + describe(node) + ", computed at load,");
    std::string bytes(count * sizeof(float), '\0');
    Dims at(dims.size(), 0);
    int64_t offset = first;
    for (int64_t i = 0; i < count; ++i) {
        std::memcpy(&bytes[i * sizeof(float)], &from[offset * sizeof(float)], sizeof(float));
        for (auto axis = std::ssize(dims) - 1; axis >= 0; --axis) {
            offset += steps[axis];
            if (++at[axis] < dims[axis]) {
                break;
            }
            offset -= steps[axis] * dims[axis];
            at[axis] = 0;
        }
    }
    return bytes;
}

/// The elements between neighbours along each axis of a tensor of `dims`.
Dims stridesOf(const Dims& dims) {
    Dims strides(dims.size(), 1);
    for (auto axis = std::ssize(dims) - 1; axis > 0; --axis) {
        strides[axis - 1] = strides[axis] * dims[axis];
    }
    return strides;
}

Folded transposed(const onnx::NodeProto& node, const TensorProto& tensor, const Dims& in) {
    Dims order(in.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = std::ssize(in) - 1 - static_cast<int64_t>(i);
    }
    if (const onnx::AttributeProto* perm = findAttribute(node, "perm")) {
        order.assign(perm->ints().begin(), perm->ints().end());
    }
    const std::optional<Dims> axes = axesIn(order, std::ssize(in));
    if (!axes || axes->size() != in.size() ||
        std::ranges::any_of(order, [](auto a) { return a < 0; })) {
        return {};
    }
    const Dims strides = stridesOf(in);
    Dims dims;
    Dims steps;
    for (const int64_t axis : order) {
        dims.push_back(in[axis]);
        steps.push_back(strides[axis]);
    }
    return floats(dims, gathered(node, floatBytes(tensor), dims, 0, steps));
}

/// As ONNX bounds a slice with positive steps: a start or end counted from the end first, then
/// held within the axis.
Folded sliced(const onnx::NodeProto& node, const TensorProto& tensor, const Dims& in,
              const Weights& weights) {
    const auto starts = listOf(node, 1, "starts", weights);
    const auto ends = listOf(node, 2, "ends", weights);
    const auto axesListed = listOf(node, 3, "axes", weights);
    const auto stepsListed = listOf(node, 4, "steps", weights);
    if (!starts || !ends || !axesListed || !stepsListed || starts->empty() ||
        starts->size() != ends->size()) {
        return {};
    }
    Dims listed = *axesListed;
    if (listed.empty()) {
        for (int64_t axis = 0; axis < std::ssize(*starts); ++axis) {
            listed.push_back(axis);
        }
    }
    const Dims stepList = stepsListed->empty() ? Dims(starts->size(), 1) : *stepsListed;
    const std::optional<Dims> axes = axesIn(listed, std::ssize(in));
    if (!axes || axes->size() != starts->size() || stepList.size() != starts->size()) {
        return {};
    }
    const Dims strides = stridesOf(in);
    Dims dims = in;
    Dims steps = strides;
    int64_t first = 0;
    for (size_t i = 0; i < axes->size(); ++i) {
        const int64_t axis = (*axes)[i];
        const int64_t length = in[axis];
        const int64_t step = stepList[i];
        if (step <= 0) {
            return {};  // the later steps refuse a negative step by name
        }
        const auto bound = [&](int64_t index) {
            return std::clamp<int64_t>(index < 0 ? index + length : index, 0, length);
        };
        const int64_t start = bound((*starts)[i]);
        const int64_t span = bound((*ends)[i]) - start;
        const int64_t size = span <= 0 ? 0 : (span - 1) / step + 1;
        if (size == 0) {
            return {};  // no tensor of the runtime is empty: the later steps refuse it by name
        }
        dims[axis] = size;
        steps[axis] = strides[axis] * step;
        first += strides[axis] * start;
    }
    return floats(dims, gathered(node, floatBytes(tensor), dims, first, steps));
}

/// The elements before, along and after an axis of `dims`.
struct AxisSplit {
    int64_t outer;
    int64_t length;
    int64_t inner;
};

AxisSplit splitAt(const Dims& dims, int64_t axis) {
    const std::span<const int64_t> all(dims);
    return {elementCount(all.first(axis)), dims[axis], elementCount(all.subspan(axis + 1))};
}

/// Rows of floats of `inner` elements: row `at(i)` of `from` for each i below `count`.
std::string rowsOf(std::string_view from, int64_t inner, int64_t count,
                   const std::function<int64_t(int64_t)>& at) {
    const size_t rowBytes = inner * sizeof(float);
    std::string bytes;
    bytes.reserve(count * rowBytes);
    for (int64_t i = 0; i < count; ++i) {
        bytes.append(from.substr(at(i) * rowBytes, rowBytes));
    }
    return bytes;
}

/// Indices that are weights, each within the axis, counted from the front.
std::optional<Dims> indicesIn(const onnx::NodeProto& node, const Weights& weights, int64_t length) {
    std::optional<Dims> indices = listOf(node, 1, "", weights);
    if (!indices || indices->empty()) {
        return {};
    }
    for (int64_t& index : *indices) {
        index += index < 0 ? length : 0;
        if (index < 0 || index >= length) {
            return {};  // the later steps refuse it by name
        }
    }
    return indices;
}

Folded gatheredAlong(const onnx::NodeProto& node, const TensorProto& tensor, const Dims& in,
                     const Weights& weights) {
    const auto axis = axisIn(intAttribute(node, "axis", 0), std::ssize(in));
    const TensorProto* stored = hasOperand(node, 1) ? weights.find(node.input(1)) : nullptr;
    const auto indices = axis && stored ? indicesIn(node, weights, in[*axis]) : std::nullopt;
    if (!indices) {
        return {};
    }
    Dims dims(in.begin(), in.begin() + *axis);
    dims.insert(dims.end(), stored->dims().begin(), stored->dims().end());
    dims.insert(dims.end(), in.begin() + *axis + 1, in.end());
    if (dims.size() > kMaxRank) {
        return {};
    }
    const AxisSplit split = splitAt(in, *axis);
    const int64_t count =
        spelledOutCount(dims, "the result of " + describe(node) + ", computed at load,");
    const auto picked = std::ssize(*indices);
    return floats(dims, rowsOf(floatBytes(tensor), split.inner,
                               count / std::max<int64_t>(split.inner, 1), [&](int64_t i) {
                                   return i / picked * split.length + (*indices)[i % picked];
                               }));
}

/// A Concat of float weights of one rank, all of them known.
Folded joined(const onnx::NodeProto& node, const Dims& in, const Weights& weights) {
    const auto axis = axisIn(intAttribute(node, "axis", 0), std::ssize(in));
    if (!axis) {
        return {};
    }
    std::vector<const TensorProto*> parts;
    Dims dims = in;
    dims[*axis] = 0;
    for (const std::string& name : node.input()) {
        const TensorProto* part = weights.find(name);
        if (!part || part->data_type() != TensorProto::FLOAT ||
            part->dims_size() != std::ssize(in)) {
            return {};
        }
        for (int i = 0; i < part->dims_size(); ++i) {
            if (i != *axis && part->dims(i) != in[i]) {
                return {};
            }
        }
        dims[*axis] += part->dims(*axis);
        parts.push_back(part);
    }
    if (spelledOutCount(dims, "the result of " + describe(node) + ", computed at load,") == 0) {
        return {};  // no tensor of the runtime is empty: the later steps refuse it by name
    }
    const AxisSplit split = splitAt(in, *axis);
    std::string bytes;
    for (int64_t outer = 0; outer < split.outer; ++outer) {
        for (const TensorProto* part : parts) {
            const int64_t block = part->dims(*axis) * split.inner * sizeof(float);
            bytes.append(floatBytes(*part).substr(outer * block, block));
        }
    }
    return floats(dims, std::move(bytes));
}

/// The node's result, where its operand is weights and its other operands are known.
Folded fold(const onnx::NodeProto& node, TensorProto& tensor, const Weights& weights) {
    const std::string& op = node.op_type();
    if (op == "Cast") {
        return castTensor(tensor, static_cast<int32_t>(intAttribute(node, "to", 0)),
                          describe(node));
    }
    if (tensor.data_type() != TensorProto::FLOAT) {
        return {};
    }
    const Dims in(tensor.dims().begin(), tensor.dims().end());
    if (op == "Slice") {
        return sliced(node, tensor, in, weights);
    }
    if (op == "Gather") {
        return gatheredAlong(node, tensor, in, weights);
    }
    if (op == "Concat") {
        return joined(node, in, weights);
    }
    if (op == "Transpose") {
        return transposed(node, tensor, in);
    }
    const std::optional<Dims> dims = op == "Identity"    ? std::optional(in)
                                     : op == "Reshape"   ? reshaped(node, in, weights)
                                     : op == "Squeeze"   ? squeezed(node, in, weights)
                                     : op == "Unsqueeze" ? unsqueezed(node, in, weights)
                                                         : flattened(node, in);
    if (!dims || dims->size() > kMaxRank) {
        return {};
    }
    // The same elements under other dimensions: the only reader takes the weights over.
    if (!weights.isOnlyReader(node.input(0))) {
        return floats(*dims, std::string(floatBytes(tensor)));
    }
    TensorProto result;
    result.Swap(&tensor);
    tensor.set_name(result.name());  // which the graph still holds until the pass drops it
    result.clear_name();
    result.clear_dims();
    result.mutable_dims()->Add(dims->begin(), dims->end());
    return result;
}

}  // namespace

void foldLayouts(onnx::GraphProto& graph) {
    Weights weights(graph);
    for (onnx::NodeProto& node : *graph.mutable_node()) {
        const bool isCandidate =
            isStandard(node) && node.output_size() == 1 && hasOperand(node, 0) &&
            !weights.isBoundary(node.output(0)) &&
            (isLayout(node.op_type()) || node.op_type() == "Cast" || node.op_type() == "Concat");
        TensorProto* operand = isCandidate ? weights.find(node.input(0)) : nullptr;
        if (!operand) {
            weights.add(node);
            continue;
        }
        // A Concat reads every operand as weights; the other nodes read their first.
        const bool isJoined = node.op_type() == "Concat";
        const std::vector<std::string> sources(
            node.input().begin(), isJoined ? node.input().end() : node.input().begin() + 1);
        Folded value = fold(node, *operand, weights);
        if (!value) {
            continue;
        }
        for (const std::string& source : sources) {
            if (weights.isOnlyReader(source)) {
                weights.letGo(source);
            }
        }
        node.set_op_type("Constant");
        node.clear_input();
        node.clear_attribute();
        *setAttribute(node, "value", onnx::AttributeProto::TENSOR).mutable_t() = std::move(*value);
        weights.add(node);
    }
    weights.dropUnread();
}

}  // namespace pokt
