/*
 * Turns the bytes of an ONNX file into a model prepared for OpenCV, or refuses it with a reason.
 * prepareModel runs a fixed chain of passes over one ModelProto, and later passes lean on what
 * earlier ones settled: data that fits its dimensions, nodes in reading order, the names computed
 * from inputs, the shapes. The functions after it are tools for such passes. Constants and
 * findAttribute hand out pointers into the graph, so a pass that removes tensors or attributes
 * must not go on using what it looked up before.
 */
#include "onnx_graph.h"

#include <algorithm>
#include <cstring>

namespace pokt {
namespace {

/// The first element of a tensor, whose data checkEncoding has held against its dimensions.
template <typename T, typename List>
double firstElement(const onnx::TensorProto& tensor, const List& list) {
    // Numbers sit either in the typed list or in raw_data. The list of a narrow type holds int32
    // values, so T matters for the raw bytes: one INT8 byte 0xFF reads as -1.
    if (!list.empty()) {
        return list[0];
    }
    T value;
    // Copied, not cast, because the bytes of a string need not be aligned for T.
    std::memcpy(&value, tensor.raw_data().data(), sizeof value);
    return value;
}

/// Each size that a graph works out from a shape may reveal the shapes behind it.
Shapes settleShapes(onnx::ModelProto& model) {
    constexpr int kMaxRounds = 64;
    Shapes shapes = checkGraph(model);
    // A fold that changes nothing ends the loop. After one that does, the shapes are worked out
    // anew, so those returned match the last fold even when the rounds run out.
    for (int round = 0; round < kMaxRounds && foldIntegers(*model.mutable_graph(), shapes);
         ++round) {
        shapes = checkGraph(model);
    }
    return shapes;
}

}  // namespace

PreparedModel prepareModel(std::string_view bytes) {
    onnx::ModelProto model;
    // opsetOf gives 0 where the file imports no standard operator set, so such a file is refused
    // here too.
    if (!model.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())) || !model.has_graph() ||
        opsetOf(model) < 1) {
        refuse("it is not an ONNX file, or it is damaged or cut short");
    }
    model.DiscardUnknownFields();

    PreparedModel prepared;
    // Must precede whatever reads tensor data: firstElement and integersOf copy raw bytes without
    // testing their length.
    checkEncoding(model.graph());
    // Must precede checkOperators, which walks the nodes once and would take the result of a node
    // further down for a constant.
    sortNodes(*model.mutable_graph());
    detachBoundaries(*model.mutable_graph(), prepared);
    castConstants(*model.mutable_graph());
    // This first fold goes without shapes, since checkGraph has yet to work them out; settleShapes
    // folds again with them.
    foldIntegers(*model.mutable_graph(), {});
    Names computed = checkOperators(model.graph());
    restateCasts(*model.mutable_graph(), computed);
    adaptToChecker(model);
    Shapes shapes = settleShapes(model);
    convertWeights(*model.mutable_graph(), computed);
    adaptToImporter(model, shapes);
    restateMiscomputed(*model.mutable_graph(), shapes, computed);
    spellOutBroadcasts(*model.mutable_graph(), shapes, computed);
    dropUnread(*model.mutable_graph(), prepared.inputs);

    // One computed value without a shape is enough to make this false, and the runtime then has
    // OpenCV work out the sizes and checks those.
    prepared.hasKnownSize = std::ranges::all_of(
        computed, [&](const std::string& name) { return shapes.contains(name); });
    prepared.bytes = model.SerializeAsString();
    return prepared;
}

// Keeps pointers, not copies: the graph must outlive this object and keep its tensors. Constant
// nodes come second, so one replaces an initializer of the same name.
Constants::Constants(const onnx::GraphProto& graph) {
    for (const onnx::TensorProto& tensor : graph.initializer()) {
        mTensors[tensor.name()] = &tensor;
    }
    for (const onnx::NodeProto& node : graph.node()) {
        add(node);
    }
}

void Constants::add(const onnx::NodeProto& node) {
    const auto* value = node.op_type() == "Constant" ? findAttribute(node, "value") : nullptr;
    // A Constant that holds its number in another attribute than the tensor "value" is not
    // recorded, so find returns null for it.
    if (value && value->has_t()) {
        mTensors[node.output(0)] = &value->t();
    }
}

const onnx::TensorProto* Constants::find(const std::string& name) const {
    const auto found = mTensors.find(name);
    return found == mTensors.end() ? nullptr : found->second;
}

double Constants::scalar(const onnx::NodeProto& node, int operand) const {
    const onnx::TensorProto* t = hasOperand(node, operand) ? find(node.input(operand)) : nullptr;
    // A count of 1 covers the dimensions [], [1] and [1,1] alike. Types without a case below, such
    // as INT64 or DOUBLE, end in the refusal.
    if (t && elementCount(*t) == 1) {
        switch (t->data_type()) {
            case onnx::TensorProto::FLOAT: return firstElement<float>(*t, t->float_data());
            case onnx::TensorProto::INT8: return firstElement<int8_t>(*t, t->int32_data());
            case onnx::TensorProto::UINT8: return firstElement<uint8_t>(*t, t->int32_data());
            case onnx::TensorProto::INT16: return firstElement<int16_t>(*t, t->int32_data());
            case onnx::TensorProto::UINT16: return firstElement<uint16_t>(*t, t->int32_data());
            case onnx::TensorProto::BOOL: return firstElement<uint8_t>(*t, t->int32_data()) != 0;
            default: break;
        }
    }
    refuse("operand ", std::to_string(operand), " of ", describe(node),
           " must be one constant number");
}

Dims Constants::list(const onnx::NodeProto& node, int operand) const {
    // Unlike scalar, this does not test that the operand exists; the caller must know that the
    // node has it.
    const onnx::TensorProto* tensor = find(node.input(operand));
    if (!tensor || tensor->data_type() != onnx::TensorProto::INT64 || elementCount(*tensor) == 0) {
        refuse("operand ", std::to_string(operand), " of ", describe(node),
               " must be a constant list");
    }
    return integersOf(*tensor);
}

std::string describe(const onnx::NodeProto& node) {
    // A node without a name is told by its first result, as in "Conv node 'y'".
    const bool useOutput = node.name().empty() && node.output_size() > 0;
    return node.op_type() + " node '" + (useOutput ? node.output(0) : node.name()) + "'";
}

int64_t elementCount(const onnx::TensorProto& tensor) {
    return elementCount(std::span(tensor.dims().data(), tensor.dims_size()));
}

int64_t elementCount(std::span<const int64_t> dims) {
    int64_t count = 1;
    for (const int64_t dim : dims) {
        // A size that is negative or over the limit yields kMaxElements + 1, which callers see as
        // too large. Testing dim before the product keeps both factors within the limit. So
        // [2,3,4] gives 24, [] gives 1, [3,0] gives 0 and [-1,3] the limit plus one.
        if (dim < 0 || dim > kMaxElements || count * dim > kMaxElements) {
            return kMaxElements + 1;
        }
        count *= dim;
    }
    return count;
}

// The view points into the tensor and lasts only until the tensor changes or goes.
std::string_view floatBytes(const onnx::TensorProto& tensor) {
    if (tensor.float_data().empty()) {
        return tensor.raw_data();
    }
    return {reinterpret_cast<const char*>(tensor.float_data().data()),
            tensor.float_data_size() * sizeof(float)};
}

Dims integersOf(const onnx::TensorProto& tensor) {
    Dims integers(tensor.int64_data().begin(), tensor.int64_data().end());
    // Where the numbers are in raw_data, the vector starts empty and grows to its full size here,
    // so that the copy has room: dimensions [2] make 2 integers for 16 bytes. Where they are in
    // int64_data, raw_data is empty and the copy does nothing.
    integers.resize(elementCount(tensor));
    std::ranges::copy(tensor.raw_data(), reinterpret_cast<char*>(integers.data()));
    return integers;
}

// The reverse of the raw case in integersOf: 8 bytes for each integer, in the machine's own order.
std::string bytesOf(const Dims& integers) {
    const auto* first = reinterpret_cast<const char*>(integers.data());
    return {first, first + integers.size() * sizeof(int64_t)};
}

std::string addInitializer(onnx::GraphProto& graph, onnx::TensorProto::DataType type,
                           const Dims& dims, std::string bytes) {
    onnx::TensorProto& tensor = *graph.add_initializer();
    // The size already counts the new tensor: the first one added to a graph with 3 is "4 (added
    // weights)".
    tensor.set_name(std::to_string(graph.initializer_size()) + " (added weights)");
    tensor.set_data_type(type);
    tensor.mutable_dims()->Add(dims.begin(), dims.end());
    tensor.set_raw_data(std::move(bytes));
    return tensor.name();
}

std::string addScalar(onnx::GraphProto& graph, float value) {
    // Empty dimensions make a tensor of rank 0, which holds one element.
    return addInitializer(graph, onnx::TensorProto::FLOAT, {},
                          std::string(reinterpret_cast<const char*>(&value), sizeof value));
}

onnx::NodeProto& appendNode(onnx::GraphProto& graph, std::string_view op,
                            const std::vector<std::string>& operands, std::string_view purpose) {
    // The node goes to the end of the graph. A caller that wants it read by an earlier node has to
    // put the nodes in order, as the importer takes them in sequence.
    onnx::NodeProto& node = *graph.add_node();
    node.set_op_type(std::string(op));
    node.mutable_input()->Add(operands.begin(), operands.end());
    node.add_output(std::to_string(graph.node_size()) + " (" + std::string(purpose) + ")");
    return node;
}

const onnx::AttributeProto* findAttribute(const onnx::NodeProto& node, std::string_view name) {
    for (const onnx::AttributeProto& attribute : node.attribute()) {
        if (attribute.name() == name) {
            return &attribute;
        }
    }
    return nullptr;
}

int64_t intAttribute(const onnx::NodeProto& node, std::string_view name, int64_t otherwise) {
    const onnx::AttributeProto* attribute = findAttribute(node, name);
    // An attribute of another type than integer reads as 0, not as `otherwise`.
    return attribute ? attribute->i() : otherwise;
}

void eraseAttribute(onnx::NodeProto& node, std::string_view name) {
    eraseIf(*node.mutable_attribute(), [&](const auto& a) { return a.name() == name; });
}

onnx::AttributeProto& setAttribute(onnx::NodeProto& node, const std::string& name,
                                   onnx::AttributeProto::AttributeType type) {
    // Any former one goes first, because findAttribute returns the first match and would still
    // find the old value. Pointers to it end here, and the caller sets the new value.
    eraseAttribute(node, name);
    onnx::AttributeProto& attribute = *node.add_attribute();
    attribute.set_name(name);
    attribute.set_type(type);
    return attribute;
}

int64_t opsetOf(const onnx::ModelProto& model) {
    for (const onnx::OperatorSetIdProto& opset : model.opset_import()) {
        // The standard operators' domain may be written either way.
        if (opset.domain().empty() || opset.domain() == "ai.onnx") {
            return opset.version();
        }
    }
    return 0;
}

}  // namespace pokt
