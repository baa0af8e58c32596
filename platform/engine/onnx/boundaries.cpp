// The inputs and outputs of a graph: what the user sees of them, and their change to floats.

#include <algorithm>
#include <cmath>

#include "graph.h"

namespace pokt {
namespace {

// One row for each element type that an input or output may have. The range limits the zero point
// that takeQuantisation accepts.
struct BoundaryType {
    int32_t onnxType;
    qel::BuffType type;
    int32_t lowest;
    int32_t highest;
};

// The float row leaves its range at 0 to 0, which nothing reads: detachBoundaries takes a scale
// and zero point only for the integer rows.
constexpr BoundaryType kBoundaryTypes[] = {
    {onnx::TensorProto::FLOAT, qel::kBuffFloat32, 0, 0},
    {onnx::TensorProto::INT8, qel::kBuffInt8, INT8_MIN, INT8_MAX},
    {onnx::TensorProto::UINT8, qel::kBuffUint8, 0, UINT8_MAX},
    {onnx::TensorProto::INT16, qel::kBuffInt16, INT16_MIN, INT16_MAX},
    {onnx::TensorProto::UINT16, qel::kBuffUint16, 0, UINT16_MAX},
};

// Finds the row by linear search, and refuses a type without one. The reference points into the
// constant table, so it outlives later changes to the type of `info`.
const BoundaryType& typeOf(const onnx::ValueInfoProto& info) {
    const auto* found = std::ranges::find(kBoundaryTypes, info.type().tensor_type().elem_type(),
                                          &BoundaryType::onnxType);
    if (found == std::end(kBoundaryTypes)) {
        refuse("'", info.name(), "' is of type ", typeName(info.type().tensor_type().elem_type()),
               ", but an input or output must be float32, int8, uint8, int16 or uint16");
    }
    return *found;
}

// A dimension without a number, such as a symbolic batch size, makes the whole shape free. A
// dimension of 0 has a number and a shape of no axes has no unnumbered one, so neither counts as
// free; takeShape refuses both.
bool hasFreeShape(const onnx::ValueInfoProto& info) {
    const auto& type = info.type().tensor_type();
    const auto& dims = type.shape().dim();
    return !type.has_shape() || std::any_of(dims.begin(), dims.end(),
                                            [](const auto& dim) { return !dim.has_dim_value(); });
}

/// Gives the dimensions of the value to the port, and to its boundary.
void takeShape(const onnx::ValueInfoProto& info, Port& port) {
    for (const auto& dim : info.type().tensor_type().shape().dim()) {
        // An unset dimension also reads as 0, so has_dim_value tells an empty tensor from a free
        // dimension, and each gets its own message.
        if (dim.has_dim_value() && dim.dim_value() == 0) {
            refuse("'", info.name(),
                   "' has a dimension of 0, so it holds nothing; the runtime "
                   "takes no empty tensor");
        }
        // Besides unset dimensions this stops negative ones, such as the -1 that stands for a free
        // size.
        if (dim.dim_value() < 1) {
            refuse("'", info.name(), "' has a free dimension; export it with fixed shapes");
        }
        port.dims.push_back(dim.dim_value());
    }
    const Dims& dims = port.dims;
    // The test of the rank comes first, so dims[0] is never read from an empty list, which is what
    // an input without a shape gives. [1,3,224,224] and [1,10] pass; [8,3,224,224] and [1,10,4] do
    // not.
    if ((dims.size() != 2 && dims.size() != 4) || dims[0] != 1) {
        refuse("'", info.name(), "' has the shape ", listText(dims),
               ", but an input or output must be [1,C,H,W] or [1,C]");
    }
    if (elementCount(dims) > kMaxElements) {
        refuse("'", info.name(), "' has the shape ", listText(dims), ", which is too large; the ",
               "runtime takes ", kTensorLimits);
    }
    Boundary& boundary = port.boundary;
    boundary.channels = static_cast<int32_t>(dims[1]);
    // A value of [1,C] leaves the height and width as the boundary had them.
    if (dims.size() == 4) {
        boundary.height = static_cast<int32_t>(dims[2]);
        boundary.width = static_cast<int32_t>(dims[3]);
    }
}

/// An output's shape may be left free: with every input fixed, shape inference works it out.
Port describePort(const onnx::ValueInfoProto& info, Side side) {
    Port port{.valueName = info.name()};
    // An output that skips this keeps empty dims, the mark by which takeInferredShapes finds it
    // later.
    if (side == kInput || !hasFreeShape(info)) {
        takeShape(info, port);
    }
    // The boundary keeps the name that the model declares, even when detachInput moves valueName
    // on to another value.
    port.boundary.name = info.name();
    port.boundary.type = typeOf(info).type;
    return port;
}

/// The scale or zero point of a quantising node, which must be one constant of `type`.
double quantisationOperand(const onnx::NodeProto& node, int operand, int32_t type,
                           const Constants& constants, const std::string& value) {
    // If no constant is found, both checks below are passed over and constants.scalar deals with
    // the operand.
    const onnx::TensorProto* tensor = constants.find(node.input(operand));
    if (tensor && tensor->data_type() != type) {
        // Operand 1 is the scale, whose type is fixed, and operand 2 the zero point, whose type
        // must match that of the input or output; hence the two wordings.
        refuse(describeOperand(node, operand), " is of type ", typeName(tensor->data_type()),
               operand == 1 ? ", but the runtime takes " : ", but it must be ", typeName(type),
               operand == 1 ? " there" : ", the type of '" + value + "'");
    }
    if (tensor && elementCount(*tensor) != 1) {
        refuse(describeOperand(node, operand), " has the shape ", listText(tensor->dims()),
               ", one per axis; the runtime takes one for the whole tensor");
    }
    return constants.scalar(node, operand);
}

/// Moves the scale and zero point of `node` into the boundary, and declares the value a float.
void takeQuantisation(const onnx::NodeProto& node, const Constants& constants,
                      onnx::ValueInfoProto& info, Boundary& boundary) {
    // The row is looked up before the last line declares the value a float; afterwards the lookup
    // would give the float row, and the zero point would be held to the wrong type and range.
    const BoundaryType& type = typeOf(info);
    const double scale =
        quantisationOperand(node, 1, onnx::TensorProto::FLOAT, constants, info.name());
    // The zero point is optional in ONNX, and 0 when left out.
    const double zeroPoint =
        hasOperand(node, 2) ? quantisationOperand(node, 2, type.onnxType, constants, info.name())
                            : 0;
    // A NaN is not caught by a comparison with 0, so isfinite is needed as well.
    if (!std::isfinite(scale) || scale <= 0) {
        refuse("the scale of '", info.name(), "' is ", numberText(static_cast<float>(scale)),
               "; the runtime takes a positive number");
    }
    if (zeroPoint < type.lowest || zeroPoint > type.highest) {
        refuse("the zero point of '", info.name(), "' is ",
               numberText(static_cast<float>(zeroPoint)), ", outside the range of ",
               typeName(type.onnxType));
    }
    boundary.scale = static_cast<float>(scale);
    boundary.zeroPoint = static_cast<int32_t>(zeroPoint);
    // Only the declaration changes here. The callers must also take the quantising node out of the
    // value's path, or its integers would be taken for floats.
    info.mutable_type()->mutable_tensor_type()->set_elem_type(onnx::TensorProto::FLOAT);
}

// Indices rise in graph order, and a node counts once even if it reads the value twice, as in
// Add(x, x). They hold only until a node is added or deleted.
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

/// "Relu node 'a' and Add node 'b'".
std::string describeNodes(const onnx::GraphProto& graph, const std::vector<int>& nodes) {
    std::string text;
    for (size_t i = 0; i < nodes.size(); ++i) {
        // Three nodes read "a, b and c": the second gets a comma, since 1 + 1 is not 3, and the
        // third gets "and".
        text += (i == 0                  ? ""
                 : i + 1 == nodes.size() ? " and "
                                         : ", ") +
                describe(graph.node(nodes[i]));
    }
    return text;
}

/// The result of the DequantizeLinear node becomes the input.
void detachInput(onnx::GraphProto& graph, const Constants& constants, onnx::ValueInfoProto& info,
                 Port& port) {
    const std::vector<int> readers = readersOf(graph, info.name());
    if (readers.empty()) {  // it keeps scale 1, and leaves the graph later
        return;
    }
    // A second reader would still expect the integers after the input has become a float.
    if (readers.size() != 1 || graph.node(readers[0]).op_type() != "DequantizeLinear") {
        refuse("the integer input '", info.name(), "' feeds ", describeNodes(graph, readers),
               "; the runtime takes an integer input that feeds one DequantizeLinear node only");
    }
    const onnx::NodeProto& node = graph.node(readers[0]);
    takeQuantisation(node, constants, info, port.boundary);
    // Renaming the input spares a change to its readers: x, DequantizeLinear, y, Conv becomes y,
    // Conv. The deletion comes last because `node` refers to the deleted element, and the messages
    // of takeQuantisation need the old name.
    port.valueName = node.output(0);
    info.set_name(port.valueName);
    graph.mutable_node()->DeleteSubrange(readers[0], 1);
}

/// The QuantizeLinear node becomes an Identity, since its operand may have other uses.
void detachOutput(onnx::GraphProto& graph, const Constants& constants, onnx::ValueInfoProto& info,
                  Port& port) {
    auto& nodes = *graph.mutable_node();
    const auto node = std::find_if(nodes.begin(), nodes.end(), [&](const onnx::NodeProto& n) {
        return n.op_type() == "QuantizeLinear" && n.output(0) == info.name();
    });
    // The search for a producer of any type serves the message only. An output that is itself an
    // input of the graph comes from no node.
    if (node == nodes.end()) {
        const auto producer = std::find_if(nodes.begin(), nodes.end(), [&](const auto& n) {
            return std::ranges::find(n.output(), info.name()) != n.output().end();
        });
        refuse("the integer output '", info.name(), "' comes from ",
               producer == nodes.end() ? "no node" : describe(*producer),
               "; the runtime takes an integer output from a QuantizeLinear node only");
    }
    // After the change the value holds floats, so a node that read the quantised integers would
    // compute something else.
    if (const std::vector<int> readers = readersOf(graph, info.name()); !readers.empty()) {
        refuse("the integer output '", info.name(), "' also feeds ", describeNodes(graph, readers),
               "; the runtime takes an integer output that feeds no node");
    }
    takeQuantisation(*node, constants, info, port.boundary);
    // The output keeps its name, so neither the port nor `info` needs a new one. An Identity has
    // one operand and no attributes, so the scale, the zero point and any axis go.
    node->set_op_type("Identity");
    node->clear_attribute();
    node->mutable_input()->DeleteSubrange(1, node->input_size() - 1);
}

}  // namespace

// Fills the ports in the order of the graph's inputs and outputs, which takeInferredShapes relies
// on. Each port reference is used only until the next emplace_back, which may move the ports.
void detachBoundaries(onnx::GraphProto& graph, PreparedModel& prepared) {
    const Constants constants(graph);
    // Older exporters list the weights among the inputs.
    eraseIf(*graph.mutable_input(), [&](const auto& info) { return constants.find(info.name()); });
    // Tested after the weights are gone, so a graph whose listed inputs are all weights is refused
    // too.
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

// Expects outputs[i] to belong to graph.output(i), as detachBoundaries left them, so no output may
// be added, dropped or reordered in between.
void takeInferredShapes(const onnx::GraphProto& graph, std::vector<Port>& outputs) {
    for (int i = 0; i < graph.output_size(); ++i) {
        const onnx::ValueInfoProto& info = graph.output(i);
        // takeShape accepts only two or four axes, so a port that it has filled is never empty. It
        // also appends to dims, so a second call on the same port would double them.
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
