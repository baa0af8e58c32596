/*
 * Writes a neural network as an ONNX model, one node per call. A Tensor is just a handle with a
 * graph, a value's name and its shape; the operator functions append a node to that graph and work
 * out the shape of the result themselves. Graph gathers nodes and weights in its State, and
 * serialize wraps them into the bytes of a model. Inputs come first, then operators, then outputs.
 * Tensors point to their Graph, so they must not be used after it is gone.
 */
#include "graph_builder.h"

#include <algorithm>
#include <stdexcept>

#include <onnx/onnx_pb.h>

namespace zarn::models {
namespace {

// Stops a wrong call while the model is being built, where the cause is still on the stack,
// instead of leaving it to whatever loads the file.
void require(bool condition, const char* complaint) {
    if (!condition) {
        throw std::invalid_argument(complaint);
    }
}

// ONNX puts a batch dimension, here 1, and the channels before the size, while Shape starts with
// the height: 112 x 112 x 3 becomes 1, 3, 112, 112.
Ints dimsOf(Shape shape) {
    return shape.isFlat ? Ints{1, shape.channels}
                        : Ints{1, shape.channels, shape.height, shape.width};
}

onnx::TensorProto::DataType onnxType(qel::BuffType type) {
    switch (type) {
        case qel::kBuffInt8: return onnx::TensorProto::INT8;
        case qel::kBuffUint8: return onnx::TensorProto::UINT8;
        case qel::kBuffInt16: return onnx::TensorProto::INT16;
        case qel::kBuffUint16: return onnx::TensorProto::UINT16;
        default: return onnx::TensorProto::FLOAT;
    }
}

// The declared type is that of the boundary, so a quantized input or output is listed with its
// integer type although the nodes behind it work on floats.
void declare(onnx::ValueInfoProto& info, const std::string& name, Shape shape, Encoding encoding) {
    info.set_name(name);
    auto& type = *info.mutable_type()->mutable_tensor_type();
    type.set_elem_type(onnxType(encoding.type));
    for (const int64_t dim : dimsOf(shape)) {
        type.mutable_shape()->add_dim()->set_dim_value(dim);
    }
}

// Copies the values' bytes as they lie in memory, so T must be the C++ type that matches `type`.
// ONNX reads raw data as little-endian, which the host has to be as well. Empty dims make a
// scalar.
template <typename T>
onnx::TensorProto rawTensor(onnx::TensorProto::DataType type, const Ints& dims,
                            const std::vector<T>& values) {
    onnx::TensorProto tensor;
    tensor.set_data_type(type);
    tensor.mutable_dims()->Add(dims.begin(), dims.end());
    tensor.set_raw_data(values.data(), values.size() * sizeof(T));
    return tensor;
}

// The variant's alternative decides the ONNX type, so a float attribute has to be given as a
// float: an int 1 would be written as INT.
void addAttribute(onnx::NodeProto& node, const Graph::Attribute& attribute) {
    const auto& [name, value] = attribute;
    onnx::AttributeProto& proto = *node.add_attribute();
    proto.set_name(name);
    if (const auto* integer = std::get_if<int>(&value)) {
        proto.set_type(onnx::AttributeProto::INT);
        proto.set_i(*integer);
    } else if (const auto* real = std::get_if<float>(&value)) {
        proto.set_type(onnx::AttributeProto::FLOAT);
        proto.set_f(*real);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        proto.set_type(onnx::AttributeProto::STRING);
        proto.set_s(*text);
    } else if (const auto* reals = std::get_if<Values>(&value)) {
        proto.set_type(onnx::AttributeProto::FLOATS);
        proto.mutable_floats()->Add(reals->begin(), reals->end());
    } else {
        // A new alternative of the variant needs a branch above; without one, std::get throws
        // here.
        const Ints& list = std::get<Ints>(value);
        proto.set_type(onnx::AttributeProto::INTS);
        proto.mutable_ints()->Add(list.begin(), list.end());
    }
}

/// From height, width, channel order to channel, height, width.
Values toPlanes(const Values& values, int channelNum) {
    const size_t pixelNum = values.size() / channelNum;
    Values planes(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        // The remainder is the channel and the quotient the pixel. With 2 pixels of 3 channels,
        // value 4 is channel 1 of pixel 1 and goes to 1 * 2 + 1 = 3.
        planes[i % channelNum * pixelNum + i / channelNum] = values[i];
    }
    return planes;
}

// A row holds the weights of one output. Checking each row catches two wrong lengths that would
// cancel out in the total.
Values joinRows(const Table& table, size_t rowLength) {
    Values values;
    for (const Values& row : table) {
        require(row.size() == rowLength, "a row of weights needs one value per input");
        values.insert(values.end(), row.begin(), row.end());
    }
    return values;
}

/// Stores one value per channel; no values stand for zeros.
std::string perChannel(Graph& graph, int channelNum, const Values& values) {
    return graph.weights({channelNum}, values.empty() ? Values(channelNum) : values);
}

std::vector<Graph::Attribute> attributesOf(Window window) {
    // Two values for height and width, but four for the padding, which ONNX gives separately for
    // the start and the end of both axes.
    return {{"kernel_shape", Ints(2, window.size)},
            {"strides", Ints(2, window.stride)},
            {"pads", Ints(4, window.pad)}};
}

Shape slide(Window window, Shape over, int channelNum) {
    // Without this check a negative numerator would be rounded towards zero below and could yield
    // a size that looks valid.
    require(!over.isFlat && std::min(over.height, over.width) + 2 * window.pad >= window.size,
            "the window does not fit the tensor");
    const auto steps = [&](int n) {
        // Rounds down, as ONNX does by default, so a remainder at the far edge is dropped: 7
        // pixels under a window of 2 with stride 2 and no padding give 3 steps.
        return (n + 2 * window.pad - window.size) / window.stride + 1;
    };
    return {steps(over.height), steps(over.width), channelNum};
}

/// Other dimensions for the values as they lie.
Tensor reinterpret(const Tensor& x, const Ints& dims, Shape result) {
    return x.graph->node("Reshape", {x.name, x.graph->integers(dims)}, result);
}

// Broadcasts x to `shape` with explicit nodes: first one channel to many, then one pixel to the
// whole size. Other differences throw. The target may be flat only if x is flat too, since the
// steps below give a flat x a size but do not take one away.
Tensor repeatTo(Tensor x, Shape shape) {
    if (x.shape.channels != shape.channels) {
        require(x.shape.channels == 1, "the operands differ in their channels");
        x = concat(std::vector(shape.channels, x));
    }
    if (x.shape != shape) {
        require(x.shape.height == 1 && x.shape.width == 1, "the operands differ in size");
        const Shape pixel{1, 1, shape.channels};
        // Resize needs a height and a width, so a flat tensor first becomes a 1 x 1 picture.
        x = x.shape.isFlat ? reinterpret(x, dimsOf(pixel), pixel) : x;
        x = shape == pixel ? x : resize(x, shape.height, shape.width, Interpolation::kNearest);
    }
    return x;
}

Tensor unary(const char* op, const Tensor& x) {
    return x.graph->node(op, {x.name}, x.shape);
}

// The result takes the larger of both operands in each dimension: 24 x 24 x 1 with 1 x 1 x 41
// gives 24 x 24 x 41, and both operands are repeated to that. Both must belong to the same graph,
// as the node goes into that of `a`.
Tensor binary(const char* op, const Tensor& a, const Tensor& b) {
    const Shape shape{
        std::max(a.shape.height, b.shape.height), std::max(a.shape.width, b.shape.width),
        std::max(a.shape.channels, b.shape.channels), a.shape.isFlat && b.shape.isFlat};
    return a.graph->node(op, {repeatTo(a, shape).name, repeatTo(b, shape).name}, shape);
}

Tensor binary(const char* op, const Tensor& a, float b) {
    // Empty dims store b as a scalar, which ONNX broadcasts itself, so repeatTo is not needed.
    return a.graph->node(op, {a.name, a.graph->weights({}, {b})}, a.shape);
}

/// A cheap 1 x 1 tensor of finite values that depends on `x`.
Tensor firstPixel(const Tensor& x) {
    const Shape pixel{1, 1, x.shape.channels};
    // A window of one pixel whose stride is the longer side fits just once, at the top left
    // corner: (512 - 1) / 512 + 1 = 1.
    const Window once{1, std::max(x.shape.height, x.shape.width)};
    // The limits matter to Graph::constant, which multiplies this by zero: an infinite value would
    // give NaN there.
    return clip(x.shape.isFlat ? repeatTo(x, pixel) : maxPool(x, once), 0, 1);
}

std::vector<std::string> namesOf(
    const google::protobuf::RepeatedPtrField<onnx::ValueInfoProto>& nodes) {
    std::vector<std::string> names;
    for (const onnx::ValueInfoProto& node : nodes) {
        names.push_back(node.name());
    }
    return names;
}

}  // namespace

struct Graph::State {
    Dialect dialect;
    onnx::GraphProto graph;
    // Its graph is null until an input is added, which Graph::input and Graph::constant test.
    Tensor firstInput;
    int nameCount = 0;

    // The trailing # keeps these names apart from the names that callers choose for inputs and
    // outputs, as long as those do not have the same form.
    std::string newName() { return std::to_string(nameCount++) + "#"; }

    // ONNX wants a node after those that make its operands. Appending is enough for that, because
    // operands, Constant nodes included, are stored before this is called for the node that uses
    // them.
    onnx::NodeProto& addNode(const std::string& op, const std::vector<std::string>& inputs,
                             const std::string& output) {
        onnx::NodeProto& node = *graph.add_node();
        node.set_op_type(op);
        node.mutable_input()->Add(inputs.begin(), inputs.end());
        node.add_output(output);
        return node;
    }

    std::string store(onnx::TensorProto tensor) {
        std::string name = newName();
        // The dialect chooses between a Constant node and an initializer; users of the weights
        // refer to them by name and need not know which it is.
        if (dialect.weightsAsNodes) {
            onnx::AttributeProto& value = *addNode("Constant", {}, name).add_attribute();
            value.set_name("value");
            value.set_type(onnx::AttributeProto::TENSOR);
            *value.mutable_t() = std::move(tensor);
        } else {
            tensor.set_name(name);
            *graph.add_initializer() = std::move(tensor);
        }
        return name;
    }

    /// The operands of a QuantizeLinear or DequantizeLinear node.
    std::vector<std::string> withEncoding(const std::string& value, Encoding encoding) {
        // The zero point carries the integer type, and QuantizeLinear takes its output type from
        // it. With a scale of 1/16 and a zero point of 128, the value -2 is stored as 96.
        onnx::TensorProto zeroPoint;
        zeroPoint.set_data_type(onnxType(encoding.type));
        zeroPoint.add_int32_data(encoding.zeroPoint);
        return {value, store(rawTensor(onnx::TensorProto::FLOAT, {}, Values{encoding.scale})),
                store(zeroPoint)};
    }
};

Graph::Graph(Dialect dialect) : mState(std::make_unique<State>()) {
    mState->dialect = dialect;
    mState->graph.set_name("model");
}

// Defined here because unique_ptr can only delete a State whose definition is known.
Graph::~Graph() = default;

Tensor Graph::input(const std::string& name, Shape shape, Encoding encoding) {
    declare(*mState->graph.add_input(), name, shape, encoding);
    // A quantized input is turned into floats right away, so the operators need not deal with
    // encodings. A float input is used under its own name, without a node.
    Tensor value = encoding.type == qel::kBuffFloat32
                       ? Tensor{this, name, shape}
                       : node("DequantizeLinear", mState->withEncoding(name, encoding), shape);
    if (!mState->firstInput.graph) {
        mState->firstInput = value;
    }
    return value;
}

void Graph::output(const std::string& name, const Tensor& value, Encoding encoding) {
    declare(*mState->graph.add_output(), name, value.shape, encoding);
    if (encoding.type == qel::kBuffFloat32) {
        // The value already has a generated name, so a node is needed to give it the caller's. It
        // also lets one tensor serve several outputs.
        mState->addNode("Identity", {value.name}, name);
    } else {
        // QuantizeLinear saturates: values beyond the range of the integer type end at its limits
        // instead of wrapping around.
        mState->addNode("QuantizeLinear", mState->withEncoding(value.name, encoding), name);
    }
}

std::vector<std::string> Graph::inputNames() const {
    return namesOf(mState->graph.input());
}

std::vector<std::string> Graph::outputNames() const {
    return namesOf(mState->graph.output());
}

// The runtime computes only what descends from an input, so the values are added to zero times one.
Tensor Graph::constant(Shape shape, const Values& values) {
    require(mState->firstInput.graph, "a constant needs an input before it");
    const Values perPixel = values.size() == 1 ? Values(shape.channels, values[0]) : values;
    // One value per channel, or a single one for all channels, describes every pixel alike.
    // Anything else has to fill the whole shape.
    const bool isUniform = std::ssize(perPixel) == shape.channels;

    const Tensor seed = firstPixel(mState->firstInput);
    // The weights are all zero, so the mix gives its bias whatever the input holds: the wanted
    // values if they are uniform, otherwise zeros to add the full table to.
    const Tensor pixel = mix(seed, Table(shape.channels, Values(seed.shape.channels)),
                             isUniform ? perPixel : Values{});
    Tensor base = shape.isFlat ? flatten(pixel) : repeatTo(pixel, shape);
    if (isUniform) {
        // Returning here keeps uniform constants small in the file, as just one value per channel
        // is stored.
        return base;
    }
    require(values.size() == shape.size(), "the values do not fill the constant");
    return node("Add", {base.name, weights(dimsOf(shape), toPlanes(values, shape.channels))},
                shape);
}

void Graph::constantOutput(const std::string& name, Shape shape, const Values& values,
                           Encoding encoding) {
    output(name, constant(shape, values), encoding);
}

std::string Graph::serialize() const {
    onnx::ModelProto model;
    model.set_ir_version(mState->dialect.irVersion);
    model.set_producer_name("zarn");
    // Nodes are built the same way for every dialect, so the opset must be one in which Clip takes
    // its limits and Slice its bounds as operands.
    model.add_opset_import()->set_version(mState->dialect.opset);
    *model.mutable_graph() = mState->graph;
    return model.SerializeAsString();
}

std::string Graph::weights(const Ints& dims, const Values& values) {
    int64_t count = 1;
    for (const int64_t dim : dims) {
        count *= dim;
    }
    // Also catches what conv and deconv lose by rounding down: 10 weights for 3 inputs and a 1 x 1
    // window give 3 outputs, which need 9. With empty dims the count stays 1, a scalar.
    require(count == std::ssize(values), "the number of weights does not fit the layer");
    return mState->store(rawTensor(onnx::TensorProto::FLOAT, dims, values));
}

// Reshape, Resize and Slice take their sizes and bounds as INT64 tensors, not as attributes.
std::string Graph::integers(const Ints& values) {
    return mState->store(rawTensor(onnx::TensorProto::INT64, {std::ssize(values)}, values));
}

// The caller states the shape of the result and nothing checks it against the operator, so a wrong
// one spreads into later weights and declared outputs.
Tensor Graph::node(const std::string& op, const std::vector<std::string>& inputs, Shape result,
                   const std::vector<Attribute>& attributes) {
    const std::string name = mState->newName();
    onnx::NodeProto& proto = mState->addNode(op, inputs, name);
    for (const Attribute& attribute : attributes) {
        addAttribute(proto, attribute);
    }
    return {this, name, result};
}

// Each row of weights makes one output channel from the input channels, pixel by pixel. Flat
// tensors have no pixels to slide over and go through gemm.
Tensor mix(const Tensor& x, const Table& weights, const Values& bias) {
    return x.shape.isFlat ? gemm(x, weights, bias)
                          : conv(x, {}, joinRows(weights, x.shape.channels), bias);
}

Tensor conv(const Tensor& x, Window window, const Values& weights, const Values& bias, int groups) {
    require(groups > 0 && x.shape.channels % groups == 0, "the groups do not divide the channels");
    Graph& graph = *x.graph;
    // The weights lie in the order output, input per group, y, x, and their number gives the
    // number of outputs. A 7 x 7 kernel for each of 3 groups of one channel is 147 weights, hence
    // 3 outputs.
    const int inputNum = x.shape.channels / groups;
    const int outputNum = static_cast<int>(weights.size()) / (inputNum * window.size * window.size);
    auto attributes = attributesOf(window);
    attributes.emplace_back("group", groups);
    return graph.node(
        "Conv",
        {x.name, graph.weights({outputNum, inputNum, window.size, window.size}, weights),
         perChannel(graph, outputNum, bias)},
        slide(window, x.shape, outputNum), attributes);
}

// Applies the same kernel to each channel separately, by making as many groups as channels. Conv
// does not flip the kernel, so a weight right of its middle belongs to the pixel on the right.
Tensor filter(const Tensor& x, Window window, const Values& kernel) {
    const Values weights = joinRows(Table(x.shape.channels, kernel), window.size * window.size);
    return conv(x, window, weights, {}, x.shape.channels);
}

Tensor deconv(const Tensor& x, Window window, const Values& weights, const Values& bias) {
    Graph& graph = *x.graph;
    const int inputNum = x.shape.channels;
    const int outputNum = static_cast<int>(weights.size()) / (inputNum * window.size * window.size);
    const auto spread = [&](int n) {
        // The reverse of slide: 16 cells with stride 2, size 4 and padding 1 spread to 30 + 4 - 2
        // = 32.
        return (n - 1) * window.stride + window.size - 2 * window.pad;
    };
    return graph.node(
        "ConvTranspose",
        {x.name, graph.weights({inputNum, outputNum, window.size, window.size}, weights),
         perChannel(graph, outputNum, bias)},
        {spread(x.shape.height), spread(x.shape.width), outputNum}, attributesOf(window));
}

// A tensor with a size is flattened first, so a row then needs a weight for each value, channel by
// channel. The rows are outputs by inputs, which transB turns round for the product with a single
// row of inputs.
Tensor gemm(const Tensor& x, const Table& weights, const Values& bias) {
    Graph& graph = *x.graph;
    const Tensor row = flatten(x);
    const int outputNum = static_cast<int>(weights.size());
    return graph.node(
        "Gemm",
        {row.name,
         graph.weights({outputNum, row.shape.channels}, joinRows(weights, row.shape.channels)),
         perChannel(graph, outputNum, bias)},
        Shape::flat(outputNum), {{"transB", 1}});
}

Tensor batchNorm(const Tensor& x, const Values& scale, const Values& shift, const Values& mean,
                 const Values& variance) {
    std::vector<std::string> inputs{x.name};
    for (const Values* values : {&scale, &shift, &mean, &variance}) {
        // An empty list means zeros here too; an empty scale would wipe out x and leave just the
        // shift.
        inputs.push_back(perChannel(*x.graph, x.shape.channels, *values));
    }
    return x.graph->node("BatchNormalization", inputs, x.shape);
}

Tensor scaleShift(const Tensor& x, const Values& scale, const Values& shift) {
    Graph& graph = *x.graph;
    // One value per channel with a size of 1 x 1, which ONNX spreads over the pixels by itself.
    // The scale comes before the shift: 1 with 0.229 and 0.485 gives 0.714.
    const Ints dims = dimsOf({1, 1, x.shape.channels, x.shape.isFlat});
    const Tensor scaled = graph.node("Mul", {x.name, graph.weights(dims, scale)}, x.shape);
    return shift.empty() ? scaled
                         : graph.node("Add", {scaled.name, graph.weights(dims, shift)}, x.shape);
}

Tensor relu(const Tensor& x) {
    return unary("Relu", x);
}

Tensor clip(const Tensor& x, float low, float high) {
    Graph& graph = *x.graph;
    return graph.node("Clip", {x.name, graph.weights({}, {low}), graph.weights({}, {high})},
                      x.shape);
}

Tensor log(const Tensor& x) {
    return unary("Log", x);
}

Tensor abs(const Tensor& x) {
    return unary("Abs", x);
}

Tensor sigmoid(const Tensor& x) {
    return unary("Sigmoid", x);
}

// Computes alpha * x + beta, limited to 0 to 1. With 16 and -7.5 it rises from 0 at 0.46875 to 1
// at 0.53125, a soft threshold around a half.
Tensor hardSigmoid(const Tensor& x, float alpha, float beta) {
    return x.graph->node("HardSigmoid", {x.name}, x.shape, {{"alpha", alpha}, {"beta", beta}});
}

Tensor softmax(const Tensor& x) {
    // Axis 1 holds the channels in both layouts of dimsOf, flat or not.
    return x.graph->node("Softmax", {x.name}, x.shape, {{"axis", 1}});
}

Tensor operator+(const Tensor& a, const Tensor& b) {
    return binary("Add", a, b);
}

Tensor operator-(const Tensor& a, const Tensor& b) {
    return binary("Sub", a, b);
}

Tensor operator*(const Tensor& a, const Tensor& b) {
    return binary("Mul", a, b);
}

Tensor operator/(const Tensor& a, const Tensor& b) {
    return binary("Div", a, b);
}

Tensor max(const Tensor& a, const Tensor& b) {
    return binary("Max", a, b);
}

Tensor min(const Tensor& a, const Tensor& b) {
    return binary("Min", a, b);
}

Tensor operator+(const Tensor& a, float b) {
    return binary("Add", a, b);
}

Tensor operator-(const Tensor& a, float b) {
    return a + -b;
}

Tensor operator*(const Tensor& a, float b) {
    return binary("Mul", a, b);
}

Tensor operator/(const Tensor& a, float b) {
    return binary("Div", a, b);
}

Tensor operator-(float a, const Tensor& b) {
    // Rewritten as -b + a, since the scalar form of binary takes the tensor as its first operand.
    return b * -1 + a;
}

Tensor resize(const Tensor& x, int height, int width, Interpolation mode) {
    require(!x.shape.isFlat, "a flat tensor has no size to change");
    const Shape result{height, width, x.shape.channels};
    const std::vector<Graph::Attribute> linear{{"mode", "linear"},
                                               {"coordinate_transformation_mode", "half_pixel"}};
    // Together these repeat pixels evenly when enlarging by a whole factor: from 2 to 4, the
    // sources are 0, 0.5, 1 and 1.5, rounded down to 0, 0, 1, 1.
    const std::vector<Graph::Attribute> nearest{{"mode", "nearest"},
                                                {"coordinate_transformation_mode", "asymmetric"},
                                                {"nearest_mode", "floor"}};
    // The empty names skip the region and the scales, so that the exact size decides. The size
    // covers batch and channels too, which stay as they are.
    return x.graph->node("Resize", {x.name, "", "", x.graph->integers(dimsOf(result))}, result,
                         mode == Interpolation::kLinear ? linear : nearest);
}

Tensor maxPool(const Tensor& x, Window window) {
    return x.graph->node("MaxPool", {x.name}, slide(window, x.shape, x.shape.channels),
                         attributesOf(window));
}

// By default ONNX leaves padding out of the mean, so a 3 x 3 window with padding 1 averages just 4
// pixels in a corner and the edges do not darken.
Tensor averagePool(const Tensor& x, Window window) {
    return x.graph->node("AveragePool", {x.name}, slide(window, x.shape, x.shape.channels),
                         attributesOf(window));
}

Tensor maxPool(const Tensor& x, int size) {
    return maxPool(x, {size, size});
}

Tensor averagePool(const Tensor& x, int size) {
    return averagePool(x, {size, size});
}

Tensor globalMaxPool(const Tensor& x) {
    return x.graph->node("GlobalMaxPool", {x.name}, {1, 1, x.shape.channels});
}

Tensor globalAveragePool(const Tensor& x) {
    // The result is a 1 x 1 picture, not a flat tensor, so it can be combined with pictures
    // directly; a flat output needs flatten.
    return x.graph->node("GlobalAveragePool", {x.name}, {1, 1, x.shape.channels});
}

Tensor concat(const std::vector<Tensor>& parts) {
    Shape shape = parts.at(0).shape;
    shape.channels = 0;
    std::vector<std::string> names;
    for (const Tensor& part : parts) {
        // Takes over the part's own channel number, so that just size and flatness are compared.
        // An empty list has already thrown at parts.at(0).
        require(part.shape == Shape{shape.height, shape.width, part.shape.channels, shape.isFlat},
                "the parts differ in size");
        shape.channels += part.shape.channels;
        names.push_back(part.name);
    }
    return parts[0].graph->node("Concat", names, shape, {{"axis", 1}});
}

Tensor channels(const Tensor& x, int first, int count) {
    require(first >= 0 && count > 0 && first + count <= x.shape.channels, "no such channels");
    Graph& graph = *x.graph;
    return graph.node(
        "Slice",
        {x.name, graph.integers({first}), graph.integers({first + count}), graph.integers({1})},
        {x.shape.height, x.shape.width, count, x.shape.isFlat});
}

// The values come out channel by channel, unlike in reshape, which goes pixel by pixel. A flat
// tensor is returned without a new node.
Tensor flatten(const Tensor& x) {
    const Shape flat = Shape::flat(static_cast<int>(x.shape.size()));
    return x.shape.isFlat ? x : x.graph->node("Flatten", {x.name}, flat, {{"axis", 1}});
}

// Keeps the values in height, width, channel order, the order in which constants are given. A 10 x
// 10 x 8 tensor cut to 200 x 1 x 4 has the first pixel's channels 0 to 3 in row 0 and 4 to 7 in
// row 1.
Tensor reshape(const Tensor& x, Shape shape) {
    require(x.shape.size() == shape.size(), "the shapes differ in their number of values");
    Graph& graph = *x.graph;
    const Tensor interleaved =
        x.shape.isFlat ? x : graph.node("Transpose", {x.name}, {}, {{"perm", Ints{0, 2, 3, 1}}});
    if (shape.isFlat) {
        return reinterpret(interleaved, dimsOf(shape), shape);
    }
    // The channels lie last at this point, which Shape cannot express, so the intermediate tensors
    // get an empty shape and must not leave this function.
    const Tensor recut =
        reinterpret(interleaved, {1, shape.height, shape.width, shape.channels}, {});
    return graph.node("Transpose", {recut.name}, shape, {{"perm", Ints{0, 3, 1, 2}}});
}

}  // namespace zarn::models
