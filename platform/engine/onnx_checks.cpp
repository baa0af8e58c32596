// OpenCV's importer believes what a file says, and so does the ONNX library in places: a stride of
// 0 divides by zero, and a tensor with less data than its dimensions is read past its end.

#include <algorithm>

#include <onnx/checker.h>
#include <onnx/shape_inference/implementation.h>

#include "onnx_graph.h"

namespace pokt {
namespace {

// Refuses ONNX graphs that are malformed, too large or beyond what the runtime takes.
// checkEncoding looks at the stored fields alone: tensor data, attribute ranges and node results.
// checkGraph then runs the ONNX checker and strict shape inference, collects the shapes into a
// map, and has checkNodes hold weights against inputs and add up the cost of one inference.
// checkEncoding has to run first, because the later steps read output(0) of each node and divide
// by `group` without testing them again.
constexpr int kMaxNodes = 8192;
// 16384, the shared upper bound for the sides, steps and padding of a window.
constexpr int64_t kMaxWindow = 1 << 14;

// Both ends are inclusive, and they apply to a single integer or to each entry of a list.
struct AttributeRange {
    std::string_view name;
    int64_t lowest;
    int64_t highest;
};

// Pads start at 0, so negative padding, which would crop, is refused. A negative axis counts from
// the last dimension; the bound here is the greatest rank allowed, not the rank of the tensor at
// hand.
constexpr AttributeRange kAttributeRanges[] = {
    {"kernel_shape", 1, kMaxWindow},   {"strides", 1, kMaxWindow},
    {"dilations", 1, kMaxWindow},      {"pads", 0, kMaxWindow},
    {"output_padding", 0, kMaxWindow}, {"group", 1, kMaxElements},
    {"blocksize", 1, kMaxWindow},      {"axis", -kMaxRank, kMaxRank},
    {"axes", -kMaxRank, kMaxRank},     {"perm", 0, kMaxRank - 1},
};

// The name comes from the caller because the tensor of a Constant node may have none of its own;
// checkAttribute passes the node's result instead.
void checkTensor(const onnx::TensorProto& tensor, const std::string& name) {
    if (tensor.data_location() == onnx::TensorProto::EXTERNAL) {
        refuse("the weights '", name, "' are in an external file; export it as one file");
    }
    int64_t size = 0;
    // ONNX lists bool and the 8, 16 and 32 bit signed types, and the small unsigned ones, in
    // int32_data, one element per entry. The cases below replace this count where a type has
    // another field; uint32 shares uint64_data.
    int64_t listed = tensor.int32_data_size();
    switch (tensor.data_type()) {
        case onnx::TensorProto::BOOL:
        case onnx::TensorProto::INT8:
        case onnx::TensorProto::UINT8: size = 1; break;
        case onnx::TensorProto::INT16:
        case onnx::TensorProto::UINT16: size = 2; break;
        case onnx::TensorProto::INT32: size = 4; break;
        case onnx::TensorProto::FLOAT: size = 4, listed = tensor.float_data_size(); break;
        case onnx::TensorProto::INT64: size = 8, listed = tensor.int64_data_size(); break;
        case onnx::TensorProto::UINT32: size = 4, listed = tensor.uint64_data_size(); break;
        case onnx::TensorProto::UINT64: size = 8, listed = tensor.uint64_data_size(); break;
        case onnx::TensorProto::DOUBLE: size = 8, listed = tensor.double_data_size(); break;
        default:
            refuse("the weights '", name, "' are of type ", typeName(tensor.data_type()),
                   ", which the runtime lacks; convert the model to float32");
    }
    const int64_t count = elementCount(tensor);
    const int64_t rawSize = std::ssize(tensor.raw_data());
    // The data must sit in one place and match the dimensions exactly. An int16 tensor of [2,3]
    // needs 6 listed entries and no raw bytes, or 12 raw bytes and no listed entries. A tensor
    // with a dimension of 0 passes with no data.
    const bool isWhole = listed > 0 ? listed == count && rawSize == 0 : rawSize == count * size;
    if (count > kMaxElements || tensor.dims_size() > kMaxRank || !isWhole) {
        refuse("the data of the weights '", name, "' do not fit their dimensions");
    }
}

void checkAttribute(const onnx::NodeProto& node, const onnx::AttributeProto& attribute) {
    if (attribute.has_g() || attribute.graphs_size() > 0 || attribute.tensors_size() > 0 ||
        attribute.has_sparse_tensor()) {
        refuse("the runtime lacks the subgraph or sparse data of ", describe(node));
    }
    // An attribute that claims to be a tensor but carries none yields an empty default, whose
    // undefined type checkTensor refuses.
    if (attribute.has_t() || attribute.type() == onnx::AttributeProto::TENSOR) {
        checkTensor(attribute.t(), node.output(0));
    }
    const auto* range =
        std::ranges::find(kAttributeRanges, attribute.name(), &AttributeRange::name);
    // Attributes outside the table are left to the ONNX checker and shape inference in checkGraph.
    if (range == std::end(kAttributeRanges)) {
        return;
    }
    const auto fits = [&](int64_t n) { return n >= range->lowest && n <= range->highest; };
    const auto& list = attribute.ints();
    // With no list the single integer is tested, which reads as 0 when unset. So strides of [2,0]
    // fail on the second entry, and an empty kernel_shape fails because 0 is below 1, while empty
    // pads pass.
    if (list.empty() ? !fits(attribute.i()) : !std::all_of(list.begin(), list.end(), fits)) {
        refuse("'", attribute.name(), "' of ", describe(node),
               " is out of range; the runtime takes ", std::to_string(range->lowest), " to ",
               std::to_string(range->highest));
    }
}

Shapes knownShapes(const onnx::GraphProto& graph) {
    Shapes shapes;
    for (const onnx::TensorProto& tensor : graph.initializer()) {
        shapes[tensor.name()].assign(tensor.dims().begin(), tensor.dims().end());
    }
    // Later lists overwrite earlier entries of the same name, so a graph input that is also an
    // initializer takes its declared shape when that is complete.
    for (const auto* infos : {&graph.input(), &graph.value_info(), &graph.output()}) {
        for (const onnx::ValueInfoProto& info : *infos) {
            const auto& type = info.type().tensor_type();
            Dims dims;
            for (const auto& dim : type.shape().dim()) {
                if (dim.has_dim_value()) {
                    dims.push_back(dim.dim_value());
                }
            }
            // A shape counts only if each dimension has a value: [N,3] collects one number for two
            // dimensions and is left out. has_shape tells a scalar, recorded with empty dims, from
            // a value of unknown shape.
            if (type.has_shape() && std::ssize(dims) == type.shape().dim_size()) {
                shapes[info.name()] = std::move(dims);
            }
        }
    }
    return shapes;
}

/// The shapes around one node. Operands that are absent or of unknown shape pass every test.
struct Operands {
    // Both members are references, so an Operands must not outlive the node or the map.
    const onnx::NodeProto& node;
    const Shapes& shapes;

    const Dims* of(const std::string& name) const {
        const auto found = shapes.find(name);
        return found == shapes.end() ? nullptr : &found->second;
    }
    const Dims* operator[](int i) const {
        return hasOperand(node, i) ? of(node.input(i)) : nullptr;
    }
    // Compares the number of elements, not the shape, so [1,8] holds 8 just as [8] does.
    bool holds(int i, int64_t count) const {
        return !(*this)[i] || elementCount(*(*this)[i]) == count;
    }
};

bool convolutionFits(const Operands& operands, const Dims& x, const Dims& w) {
    const onnx::NodeProto& node = operands.node;
    // Layout is two channel dimensions and then the window, so fewer than three dimensions leave
    // no window. The rank test also covers the reads of x[1], w[0] and w[1] below.
    if (w.size() != x.size() || w.size() < 3 || elementCount(w) == 0) {
        return false;
    }
    const auto* kernel = findAttribute(node, "kernel_shape");
    // kernel_shape is optional, but if present it must repeat the window of the weights, in length
    // as well as in values.
    if (kernel &&
        !std::equal(w.begin() + 2, w.end(), kernel->ints().begin(), kernel->ints().end())) {
        return false;
    }
    const int64_t groups = intAttribute(node, "group", 1);
    const bool isTransposed = node.op_type() == "ConvTranspose";
    // Conv weights are [out, in/group, ...] and ConvTranspose weights [in, out/group, ...]. A Conv
    // with weights [32,1,3,3] and group 32 needs 32 input channels and a bias of 32; a
    // ConvTranspose with [64,16,2,2] and group 2 needs 64 and a bias of 32.
    const int64_t inputs = isTransposed ? w[0] : w[1] * groups;
    const int64_t outputs = isTransposed ? w[1] * groups : w[0];
    // The remainder needs a group of at least 1, which the attribute range ensures.
    return x[1] == inputs && w[0] % groups == 0 && operands.holds(2, outputs);
}

bool gemmFits(const Operands& operands, const Dims& x, const Dims& w) {
    // The index of the weight dimension that meets the input. With transB set and weights
    // [10,512], inner is 1, so x must be [n,512] and the bias must hold 10 elements; a single bias
    // value meant for broadcasting is refused.
    const int inner = intAttribute(operands.node, "transB", 0) != 0 ? 1 : 0;
    return x.size() == 2 && w.size() == 2 && x[1] == w[inner] && operands.holds(2, w[1 - inner]);
}

/// What shape inference leaves untested: weights against the channels that they serve.
bool weightsFit(const Operands& operands) {
    const std::string& op = operands.node.op_type();
    const Dims* x = operands[0];
    const Dims* w = operands[1];
    if (!x || !w) {
        return true;
    }
    if (op == "Conv" || op == "ConvTranspose") {
        return convolutionFits(operands, *x, *w);
    }
    if (op == "BatchNormalization" || op == "InstanceNormalization") {
        // Operands 1 to 4 of BatchNormalization each hold one value per channel.
        // InstanceNormalization has just 1 and 2, and the absent ones pass.
        return x->size() >= 2 && std::ranges::all_of(Dims{1, 2, 3, 4}, [&](int64_t i) {
                   return operands.holds(static_cast<int>(i), (*x)[1]);
               });
    }
    return op != "Gemm" || gemmFits(operands, *x, *w);
}

/// Roughly how many input elements go into each element of a node's result.
double fanIn(const Operands& operands) {
    const std::string& op = operands.node.op_type();
    if (op == "Conv" && operands[0] && operands[1]) {
        // Leaves out the output channels: weights of [64,32,3,3] give 32 * 3 * 3 = 288.
        return static_cast<double>(elementCount(std::span(*operands[1]).subspan(1)));
    }
    if ((op == "MatMul" || op == "Gemm") && operands[0] && !operands[0]->empty()) {
        return static_cast<double>(operands[0]->back());
    }
    // ConvTranspose starts from its input channels and is multiplied by the kernel sides: 64
    // channels and a 2x2 kernel give 256. A 3x3 pooling gives 9, and an operator without a kernel
    // gives 1. A double avoids the integer overflow that several large sides could cause.
    double window =
        op == "ConvTranspose" && operands[1] ? static_cast<double>(operands[1]->front()) : 1;
    if (const auto* kernel = findAttribute(operands.node, "kernel_shape")) {
        for (const int64_t side : kernel->ints()) {
            window *= static_cast<double>(side);
        }
    }
    return window;
}

void checkNodes(const onnx::GraphProto& graph, const Shapes& shapes) {
    int64_t elements = 0;
    for (const onnx::ValueInfoProto& input : graph.input()) {
        // at() throws if an input has no complete shape, so the inputs must be fixed beforehand,
        // as takeShape requires.
        elements += elementCount(shapes.at(input.name()));
    }
    double multiplications = 0;
    for (const onnx::NodeProto& node : graph.node()) {
        const Operands operands{node, shapes};
        if (!weightsFit(operands)) {
            refuse("the weights of ", describe(node), " do not fit its input");
        }
        const Dims* result = operands.of(node.output(0));
        // Results of unknown shape and constants add nothing to either total.
        if (!result || node.op_type() == "Constant") {
            continue;
        }
        const int64_t count = elementCount(*result);
        if (count == 0 || count > kMaxElements || result->size() > kMaxRank) {
            refuse("the result of ", describe(node), " is empty or too large");
        }
        elements += count;
        // A result of [1,64,112,112] has 802816 elements; with weights of [64,3,7,7] the fan-in is
        // 147, which adds 118013952 multiplications.
        multiplications += static_cast<double>(count) * fanIn(operands);
    }
    // `elements` sums the inputs and the first result of each counted node as if all stayed in
    // memory together, so it does not allow for buffers being reused.
    if (elements > kMaxTotalElements || multiplications > kMaxMultiplications) {
        refuse("one inference would take too much memory or time");
    }
}

/// Turns the ONNX library's reasons, which speak of its own workings, into a sentence of ours.
template <typename Check>
void explainOnnxRefusal(Check check) {
    try {
        check();
    } catch (const onnx::checker::ValidationError& error) {
        refuse("it breaks a rule of the ONNX format; the ONNX checker says: ", error.what());
    } catch (const onnx::InferenceError& error) {
        refuse(
            "the shapes or types of its values do not fit each other or those that the file "
            "declares; ONNX shape inference says: ",
            error.what());
    }
}

}  // namespace

std::string typeName(int32_t type) {
    // Numbers outside the enum are mapped to UNDEFINED before the lookup, so 99 reads "unknown 99"
    // and 0 reads "unknown 0", while 1 gives "FLOAT".
    const auto name = onnx::TensorProto::DataType_Name(static_cast<onnx::TensorProto::DataType>(
        onnx::TensorProto::DataType_IsValid(type) ? type : onnx::TensorProto::UNDEFINED));
    return name == "UNDEFINED" ? "unknown " + std::to_string(type) : name;
}

void checkEncoding(const onnx::GraphProto& graph) {
    if (graph.node_size() > kMaxNodes || graph.input_size() + graph.output_size() > kMaxNodes) {
        refuse("it has more than ", std::to_string(kMaxNodes), " nodes, or inputs and outputs");
    }
    if (graph.sparse_initializer_size() > 0) {
        refuse("the runtime lacks sparse weights");
    }
    for (const onnx::TensorProto& tensor : graph.initializer()) {
        checkTensor(tensor, tensor.name());
    }
    for (const onnx::NodeProto& node : graph.node()) {
        // Tested before the attributes, since checkAttribute names a tensor after output(0).
        if (node.output_size() == 0 || node.output(0).empty()) {
            refuse(describe(node), " has no result");
        }
        for (const onnx::AttributeProto& attribute : node.attribute()) {
            checkAttribute(node, attribute);
        }
    }
}

Shapes checkGraph(onnx::ModelProto& model) {
    onnx::GraphProto& graph = *model.mutable_graph();
    graph.clear_value_info();  // shapes are inferred, not believed
    explainOnnxRefusal([&] {
        onnx::checker::check_model(model);
        // Error mode 1 makes inference throw on a conflict instead of skipping the node, and
        // explainOnnxRefusal catches that.
        const onnx::ShapeInferenceOptions strict{/*check_type=*/true, /*error_mode=*/1};
        onnx::shape_inference::InferShapes(model, onnx::OpSchemaRegistry::Instance(), strict);
    });
    // InferShapes writes its findings into value_info and the outputs, so they are copied out
    // before value_info is cleared again. The shapes of the outputs stay in the graph, where
    // takeInferredShapes reads them.
    Shapes shapes = knownShapes(graph);
    graph.clear_value_info();

    checkNodes(graph, shapes);
    return shapes;
}

}  // namespace pokt
