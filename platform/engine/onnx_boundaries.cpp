// The inputs and outputs of a graph: what the user sees of them, and their change to floats.

#include <algorithm>
#include <cmath>

#include "onnx_graph.h"

namespace pokt {
namespace {

// Turns the declared inputs and outputs of an ONNX graph into Ports and leaves the graph itself
// working on floats. detachBoundaries makes one Port for each input and output; where the declared
// type is an integer, it moves the scale and zero point of the neighbouring quantisation node into
// the Port's boundary and takes that node out of play. Outputs with a free shape keep empty dims
// until takeInferredShapes fills them, so that call belongs after shape inference on the same
// graph. Anything that does not fit ends in refuse.
struct BoundaryType {
    int32_t onnxType;
    qel::BuffType type;
    int32_t lowest;
    int32_t highest;
};

// Both ends are inclusive and bound the zero point. The float row holds 0 and 0 because float
// values skip takeQuantisation, where the range is read.
constexpr BoundaryType kBoundaryTypes[] = {
    {onnx::TensorProto::FLOAT, qel::kBuffFloat32, 0, 0},
    {onnx::TensorProto::INT8, qel::kBuffInt8, INT8_MIN, INT8_MAX},
    {onnx::TensorProto::UINT8, qel::kBuffUint8, 0, UINT8_MAX},
    {onnx::TensorProto::INT16, qel::kBuffInt16, INT16_MIN, INT16_MAX},
    {onnx::TensorProto::UINT16, qel::kBuffUint16, 0, UINT16_MAX},
};

const BoundaryType& typeOf(const onnx::ValueInfoProto& info) {
    const auto* found = std::ranges::find(kBoundaryTypes, info.type().tensor_type().elem_type(),
                                          &BoundaryType::onnxType);
    // The return below dereferences `found`, so refuse must not come back to the caller.
    if (found == std::end(kBoundaryTypes)) {
        refuse("'", info.name(), "' is of type ", typeName(info.type().tensor_type().elem_type()),
               ", but an input or output must be float32, int8, uint8, int16 or uint16");
    }
    return *found;
}

// A text longer than the opening bracket already holds a number, which decides the comma:
// {1,3,8,8} gives "[1,3,8,8]", and no dimensions give "[]".
std::string shapeText(const Dims& dims) {
    std::string text = "[";
    for (const int64_t dim : dims) {
        text.append(text.size() > 1 ? "," : "").append(std::to_string(dim));
    }
    return text + "]";
}

bool hasFreeShape(const onnx::ValueInfoProto& info) {
    const auto& type = info.type().tensor_type();
    const auto& dims = type.shape().dim();
    // A dimension given as 0 or less counts as stated here, so an output that has one goes to
    // takeShape and is refused there instead of waiting for inference.
    return !type.has_shape() || std::any_of(dims.begin(), dims.end(),
                                            [](const auto& dim) { return !dim.has_dim_value(); });
}

/// Gives the dimensions of the value to the port, and to its boundary.
void takeShape(const onnx::ValueInfoProto& info, Port& port) {
    for (const auto& dim : info.type().tensor_type().shape().dim()) {
        // A symbolic or absent dimension reads as 0 in protobuf, so this one test catches it along
        // with stated values below 1.
        if (dim.dim_value() < 1) {
            refuse("'", info.name(), "' has a free dimension; export it with fixed shapes");
        }
        port.dims.push_back(dim.dim_value());
    }
    const Dims& dims = port.dims;
    // The size is tested first, so dims[0] is not read from an empty list. An input with no shape
    // at all ends here, shown as "[]".
    if ((dims.size() != 2 && dims.size() != 4) || dims[0] != 1) {
        refuse("'", info.name(), "' has the shape ", shapeText(dims),
               ", but an input or output must be [1,C,H,W] or [1,C]");
    }
    if (elementCount(dims) > kMaxElements) {
        refuse("'", info.name(), "' is too large");
    }
    Boundary& boundary = port.boundary;
    // All dimensions are at least 1, so none exceeds the element count tested above; the casts
    // hold as long as kMaxElements fits in int32_t. A [1,C] value sets channels and leaves height
    // and width as the Boundary has them.
    boundary.channels = static_cast<int32_t>(dims[1]);
    if (dims.size() == 4) {
        boundary.height = static_cast<int32_t>(dims[2]);
        boundary.width = static_cast<int32_t>(dims[3]);
    }
}

/// An output's shape may be left free: with every input fixed, shape inference works it out.
Port describePort(const onnx::ValueInfoProto& info, Side side) {
    Port port{.valueName = info.name()};
    // An input must state its shape, since inference starts from it. An output with even one free
    // dimension keeps dims wholly empty, which is the mark that takeInferredShapes looks for.
    if (side == kInput || !hasFreeShape(info)) {
        takeShape(info, port);
    }
    port.boundary.name = info.name();
    port.boundary.type = typeOf(info).type;
    return port;
}

/// Moves the scale and zero point of `node` into the boundary, and declares the value a float.
void takeQuantisation(const onnx::NodeProto& node, const Constants& constants,
                      onnx::ValueInfoProto& info, Boundary& boundary) {
    // The reference points into the constant table, so it still names the integer type after the
    // value is declared a float below.
    const BoundaryType& type = typeOf(info);
    const double scale = constants.scalar(node, 1);
    // Operand 2 is optional; without it the zero point is 0, which lies within each integer range
    // of the table.
    const double zeroPoint = hasOperand(node, 2) ? constants.scalar(node, 2) : 0;
    if (!std::isfinite(scale) || scale <= 0) {
        refuse("the scale of '", info.name(), "' must be a positive number");
    }
    // For an int8 value the zero point must be stored as int8 and lie in -128 to 127; one stored
    // as uint8 is refused even if its number would fit.
    if ((hasOperand(node, 2) && constants.find(node.input(2))->data_type() != type.onnxType) ||
        zeroPoint < type.lowest || zeroPoint > type.highest) {
        refuse("the zero point of '", info.name(), "' must be of type ", typeName(type.onnxType),
               ", as the value is, and within its range");
    }
    boundary.scale = static_cast<float>(scale);
    boundary.zeroPoint = static_cast<int32_t>(zeroPoint);
    info.mutable_type()->mutable_tensor_type()->set_elem_type(onnx::TensorProto::FLOAT);
}

// Gives node indices in graph order. A node that reads the value through two operands is listed
// once.
std::vector<int> readersOf(const onnx::GraphProto& graph, const std::string& value) {
    std::vector<int> readers;
    for (int i = 0; i < graph.node_size(); ++i) {
        const auto& operands = graph.node(i).input();
        if (std::find(operands.begin(), operands.end(), value) != operands.end()) {
            readers.push_back(i);
        }
    }
    return readers;
}

/// The result of the DequantizeLinear node becomes the input.
void detachInput(onnx::GraphProto& graph, const Constants& constants, onnx::ValueInfoProto& info,
                 Port& port) {
    const std::vector<int> readers = readersOf(graph, info.name());
    if (readers.empty()) {  // it keeps scale 1, and leaves the graph later
        return;
    }
    // The value turns from integer to float under its readers, so a second reader, or one of
    // another kind, would receive data that it was not built for.
    if (readers.size() != 1 || graph.node(readers[0]).op_type() != "DequantizeLinear") {
        refuse("the integer input '", info.name(), "' must feed one DequantizeLinear node only");
    }
    const onnx::NodeProto& node = graph.node(readers[0]);
    // Comes before the renaming and the deletion: it reads the node's operands and names the input
    // as the file does if it refuses.
    takeQuantisation(node, constants, info, port.boundary);
    // The port now feeds the node's former result, while boundary.name keeps the name that the
    // user knows. The name is copied first because `node` refers into the list that DeleteSubrange
    // shortens.
    port.valueName = node.output(0);
    info.set_name(port.valueName);
    graph.mutable_node()->DeleteSubrange(readers[0], 1);
}

/// The QuantizeLinear node becomes an Identity, since its operand may have other uses.
void detachOutput(onnx::GraphProto& graph, const Constants& constants, onnx::ValueInfoProto& info,
                  Port& port) {
    auto& nodes = *graph.mutable_node();
    // Reads output(0) of QuantizeLinear nodes, so they must have a result, as checkEncoding
    // demands.
    const auto node = std::find_if(nodes.begin(), nodes.end(), [&](const onnx::NodeProto& n) {
        return n.op_type() == "QuantizeLinear" && n.output(0) == info.name();
    });
    // Another reader would expect integers, but after the change the value carries floats.
    if (node == nodes.end() || !readersOf(graph, info.name()).empty()) {
        refuse("the integer output '", info.name(),
               "' must come from a QuantizeLinear node and feed no other");
    }
    takeQuantisation(*node, constants, info, port.boundary);
    node->set_op_type("Identity");
    node->clear_attribute();
    // Operands 1 and 2 are the scale and zero point, already read above. With three operands this
    // deletes two and leaves the float value; the node's result keeps its name, so the graph
    // output still has a source.
    node->mutable_input()->DeleteSubrange(1, node->input_size() - 1);
}

}  // namespace

void detachBoundaries(onnx::GraphProto& graph, PreparedModel& prepared) {
    const Constants constants(graph);
    // Older exporters list the weights among the inputs.
    eraseIf(*graph.mutable_input(), [&](const auto& info) { return constants.find(info.name()); });
    if (graph.input().empty() || graph.output().empty()) {
        refuse("it needs at least one input and one output");
    }
    for (onnx::ValueInfoProto& info : *graph.mutable_input()) {
        Port& port = prepared.inputs.emplace_back(describePort(info, kInput));
        if (port.boundary.type != qel::kBuffFloat32) {
            detachInput(graph, constants, info, port);
        }
    }
    for (onnx::ValueInfoProto& info : *graph.mutable_output()) {
        Port& port = prepared.outputs.emplace_back(describePort(info, kOutput));
        if (port.boundary.type != qel::kBuffFloat32) {
            detachOutput(graph, constants, info, port);
        }
    }
}

// Pairs by position: outputs[i] must be the Port that detachBoundaries made for graph.output(i),
// so neither list may be reordered or shortened in between.
void takeInferredShapes(const onnx::GraphProto& graph, std::vector<Port>& outputs) {
    for (int i = 0; i < graph.output_size(); ++i) {
        const onnx::ValueInfoProto& info = graph.output(i);
        // takeShape appends to dims, so a port that already has its shape must not pass through it
        // again.
        if (!outputs[i].dims.empty()) {
            continue;
        }
        if (hasFreeShape(info)) {
            refuse("the shape of '", info.name(),
                   "' is left free and cannot be worked out at load; export it with fixed shapes");
        }
        takeShape(info, outputs[i]);
    }
}

}  // namespace pokt
