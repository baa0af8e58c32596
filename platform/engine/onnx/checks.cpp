// OpenCV's importer believes what a file says, and so does the ONNX library in places: a stride of
// 0 divides by zero, and a tensor with less data than its dimensions is read past its end.

#include <algorithm>
#include <cstdio>

#include <onnx/checker.h>
#include <onnx/shape_inference/implementation.h>

#include "graph.h"

namespace pokt {
namespace {

// Two entry points turn a model away with a worded reason before the runtime acts on it.
// checkEncoding looks only at what is written in the file: counts, weight data and attribute
// ranges. checkGraph then has the ONNX library check the model and infer its shapes, tests what
// inference leaves open, adds up the cost of one inference and returns the shapes by value name.
// checkEncoding has to come first, since checkGraph neither repeats nor calls it, yet its helpers
// read output(0) of the nodes and take a remainder by `group`. Shapes travel as a map in which an
// unknown shape has no entry, and the tests let such values pass.
constexpr int kMaxNodes = 8192;
constexpr int64_t kMaxWindow = 1 << 14;
// The message of refuseAbsurdNeeds spells both limits out as text, so a change of either constant
// stops the build here until that text is changed too.
static_assert(kMaxTotalElements == int64_t{1} << 30 && kMaxMultiplications == 2e11,
              "refuseAbsurdNeeds tells them");

// Both bounds are inclusive, and they hold for a single integer as well as for each member of a
// list.
struct AttributeRange {
    std::string_view name;
    int64_t lowest;
    int64_t highest;
};

// Looked up by attribute name alone, whatever the operator. The lower bound of 1 for `group`
// matters beyond this table: convolutionMisfit takes a remainder by it. Negative pads are refused,
// while `axis` and `axes` may count from the end.
constexpr AttributeRange kAttributeRanges[] = {
    {"kernel_shape", 1, kMaxWindow},   {"strides", 1, kMaxWindow},
    {"dilations", 1, kMaxWindow},      {"pads", 0, kMaxWindow},
    {"output_padding", 0, kMaxWindow}, {"group", 1, kMaxElements},
    {"blocksize", 1, kMaxWindow},      {"axis", -kMaxRank, kMaxRank},
    {"axes", -kMaxRank, kMaxRank},     {"perm", 0, kMaxRank - 1},
};

// Holds the amount of data against the dimensions. visitValues in casts.cpp reads elementCount
// values from the list or else from the raw bytes without a bounds check of its own, so it relies
// on this agreement.
void checkTensor(const onnx::TensorProto& tensor, const std::string& name) {
    if (tensor.data_location() == onnx::TensorProto::EXTERNAL) {
        refuse("the weights '", name, "' are in an external file; export it as one file");
    }
    int64_t size = 0;
    // BOOL and the integer types up to 32 bits, apart from UINT32, keep their listed values in
    // int32_data; the cases for the other types replace this count with that of their own list.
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
    const std::string dims = listText(tensor.dims());
    // Comes before the product count * size below, so that the product is only formed from a count
    // within the limit.
    if (tensor.dims_size() > kMaxRank || count > kMaxElements) {
        refuse("the weights '", name, "' have the dimensions ", dims, "; the runtime takes ",
               kTensorLimits, ", none negative");
    }
    // Values stand either in the typed list or in the raw bytes, never in both. A FLOAT tensor of
    // dimensions [2, 3] needs 6 listed floats and no raw data, or no list and 6 * 4 = 24 raw
    // bytes. A tensor of no elements passes with both empty.
    if (listed > 0 ? listed != count || rawSize != 0 : rawSize != count * size) {
        refuse("the weights '", name, "' hold ",
               listed > 0 ? std::to_string(listed) + " values" : std::to_string(rawSize) + " bytes",
               ", but their dimensions ", dims, " need ", std::to_string(count),
               listed > 0 ? " values" : " values of " + std::to_string(size) + " bytes");
    }
}

// Needs a node with at least one output, whose name stands for the tensor in messages;
// checkEncoding makes sure of that before it calls this.
void checkAttribute(const onnx::NodeProto& node, const onnx::AttributeProto& attribute) {
    if (attribute.has_g() || attribute.graphs_size() > 0 || attribute.tensors_size() > 0 ||
        attribute.has_sparse_tensor()) {
        refuse("the attribute '", attribute.name(), "' of ", describe(node),
               " holds a subgraph or sparse data, which the runtime lacks");
    }
    // An attribute that claims the type TENSOR but carries none gives protobuf's default tensor
    // here, whose type is undefined, so that checkTensor refuses it.
    if (attribute.has_t() || attribute.type() == onnx::AttributeProto::TENSOR) {
        checkTensor(attribute.t(), node.output(0));
    }
    const auto* range =
        std::ranges::find(kAttributeRanges, attribute.name(), &AttributeRange::name);
    if (range == std::end(kAttributeRanges)) {
        return;
    }
    const auto fits = [&](int64_t n) { return n >= range->lowest && n <= range->highest; };
    const auto& list = attribute.ints();
    // An empty list is judged by the integer field, which is 0 if unset: an empty kernel_shape is
    // refused, since its lowest value is 1, while empty pads pass.
    if (list.empty() ? !fits(attribute.i()) : !std::all_of(list.begin(), list.end(), fits)) {
        const std::string found =
            list.empty() ? std::to_string(attribute.i()) : listText(attribute.ints());
        refuse("'", attribute.name(), "' of ", describe(node), " is ", found,
               "; the runtime takes ", std::to_string(range->lowest), " to ",
               std::to_string(range->highest), list.empty() ? "" : " in each place");
    }
}

// Collects the shapes whose dimensions are all plain numbers. Later sources overwrite earlier ones
// of the same name: initializers, then inputs, inferred values and outputs.
Shapes knownShapes(const onnx::GraphProto& graph) {
    Shapes shapes;
    for (const onnx::TensorProto& tensor : graph.initializer()) {
        shapes[tensor.name()].assign(tensor.dims().begin(), tensor.dims().end());
    }
    for (const auto* infos : {&graph.input(), &graph.value_info(), &graph.output()}) {
        for (const onnx::ValueInfoProto& info : *infos) {
            const auto& type = info.type().tensor_type();
            Dims dims;
            for (const auto& dim : type.shape().dim()) {
                if (dim.has_dim_value()) {
                    dims.push_back(dim.dim_value());
                }
            }
            // A dimension that is symbolic or unset was not pushed, so the sizes differ and the
            // value stays out of the map. has_shape tells a scalar, which is recorded with no
            // dimensions, from a value of undeclared shape.
            if (type.has_shape() && std::ssize(dims) == type.shape().dim_size()) {
                shapes[info.name()] = std::move(dims);
            }
        }
    }
    return shapes;
}

/// The shapes that inference finds before it meets a fault, and before the declared shapes of the
/// outputs are held against them.
Shapes lenientShapes(const onnx::ModelProto& model) {
    // Inference writes its findings into the model that it is given, so it works on a copy and the
    // caller's graph keeps its declared outputs.
    onnx::ModelProto lenient = model;
    for (onnx::ValueInfoProto& output : *lenient.mutable_graph()->mutable_output()) {
        output.mutable_type()->mutable_tensor_type()->clear_shape();
    }
    try {
        onnx::shape_inference::InferShapes(lenient);
    } catch (const std::exception&) {  // the strict inference names the fault
    }
    return knownShapes(lenient.graph());
}

/// The shapes around one node. Operands that are absent or of unknown shape pass every test.
struct Operands {
    // Both are references, and the pointers handed out below point into `shapes`: an Operands must
    // not outlive the node or the map.
    const onnx::NodeProto& node;
    const Shapes& shapes;

    const Dims* of(const std::string& name) const {
        const auto found = shapes.find(name);
        return found == shapes.end() ? nullptr : &found->second;
    }
    const Dims* operator[](int i) const {
        return hasOperand(node, i) ? of(node.input(i)) : nullptr;
    }
    bool holds(int i, int64_t count) const {
        return !(*this)[i] || elementCount(*(*this)[i]) == count;
    }
};

/// Empty where operand `i` is absent, of unknown shape, or holds `count` elements.
std::string countMisfit(const Operands& operands, int i, int64_t count, const char* what) {
    if (operands.holds(i, count)) {
        return {};
    }
    // The operand can be dereferenced here, because holds() is true for a null one and has already
    // returned.
    return describeOperand(operands.node, i) + " has the shape " + listText(*operands[i]) +
           ", but " + what + " " + std::to_string(count);
}

std::string convolutionMisfit(const Operands& operands, const Dims& x, const Dims& w) {
    const onnx::NodeProto& node = operands.node;
    const std::string found = "the weights of " + describe(node) + " have the shape " +
                              listText(w) + ", and its input " + listText(x);
    // Must stay first: the lines below index x[1], w[0] and w[1] and step two places into w
    // without further tests.
    if (w.size() != x.size() || w.size() < 3 || elementCount(w) == 0) {
        return found + "; they need the same number of dimensions, at least three, none 0";
    }
    const auto* kernel = findAttribute(node, "kernel_shape");
    if (kernel &&
        !std::equal(w.begin() + 2, w.end(), kernel->ints().begin(), kernel->ints().end())) {
        return found + ", but its kernel_shape is " + listText(kernel->ints());
    }
    const int64_t groups = intAttribute(node, "group", 1);
    const bool isTransposed = node.op_type() == "ConvTranspose";
    // Conv weights are [outputs, inputs / groups, kernel...], and those of ConvTranspose [inputs,
    // outputs / groups, kernel...]. With weights [64, 16, 3, 3] and 2 groups, a Conv takes 16 * 2
    // = 32 channels and gives 64, while a ConvTranspose takes 64 and gives 32.
    const int64_t inputs = isTransposed ? w[0] : w[1] * groups;
    const int64_t outputs = isTransposed ? w[1] * groups : w[0];
    if (x[1] != inputs || w[0] % groups != 0) {
        return found + ", which do not fit each other in " + std::to_string(groups) +
               (groups == 1 ? " group" : " groups");
    }
    return countMisfit(operands, 2, outputs, "the output channels number");
}

std::string gemmMisfit(const Operands& operands, const Dims& x, const Dims& w) {
    // The dimension of w that meets the columns of x; the other one is the number of outputs.
    // Weights [10, 512] with transB = 1 need an x of 512 columns and give 10 outputs, so a bias
    // may hold 10 values or 1.
    const int inner = intAttribute(operands.node, "transB", 0) != 0 ? 1 : 0;
    if (x.size() != 2 || w.size() != 2 || x[1] != w[inner]) {
        return "the weights of " + describe(operands.node) + " have the shape " + listText(w) +
               ", which does not fit its input " + listText(x);
    }
    // A bias of one value is repeated for every output.
    const std::string misfit =
        operands.holds(2, 1) ? "" : countMisfit(operands, 2, w[1 - inner], "its outputs number");
    return misfit.empty() ? "" : misfit + "; the runtime takes one bias for each, or one for all";
}

/// What shape inference leaves untested: weights against the channels that they serve. Empty
/// where they fit.
std::string weightsMisfit(const Operands& operands) {
    const std::string& op = operands.node.op_type();
    const Dims* x = operands[0];
    const Dims* w = operands[1];
    if (!x || !w) {
        return {};
    }
    if (op == "Conv" || op == "ConvTranspose") {
        return convolutionMisfit(operands, *x, *w);
    }
    if ((op == "BatchNormalization" || op == "InstanceNormalization") && x->size() >= 2) {
        // BatchNormalization has four operands of one value per channel, InstanceNormalization
        // only two; the absent ones pass in countMisfit.
        for (int i = 1; i <= 4; ++i) {
            if (std::string misfit =
                    countMisfit(operands, i, (*x)[1], "the channels of its input number");
                !misfit.empty()) {
                return misfit;
            }
        }
    }
    return op == "Gemm" ? gemmMisfit(operands, *x, *w) : "";
}

/// Roughly how many input elements go into each element of a node's result.
double fanIn(const Operands& operands) {
    const std::string& op = operands.node.op_type();
    if (op == "Conv" && operands[0] && operands[1]) {
        // The weights behind one output channel: [64, 3, 7, 7] gives 3 * 7 * 7 = 147. Dropping the
        // first dimension needs weights that have one, which holds because checkNodes runs
        // weightsMisfit before it calls this.
        return static_cast<double>(elementCount(std::span(*operands[1]).subspan(1)));
    }
    if ((op == "MatMul" || op == "Gemm") && operands[0] && !operands[0]->empty()) {
        return static_cast<double>(operands[0]->back());
    }
    // For a ConvTranspose, the input channels times the kernel window, with strides and groups
    // left out of account. Other operators count their kernel window alone, such as 9 for a 3x3
    // pooling, or 1 without a kernel_shape.
    double window =
        op == "ConvTranspose" && operands[1] ? static_cast<double>(operands[1]->front()) : 1;
    if (const auto* kernel = findAttribute(operands.node, "kernel_shape")) {
        for (const int64_t side : kernel->ints()) {
            window *= static_cast<double>(side);
        }
    }
    return window;
}

// Sums the elements of the graph inputs and of the first result of each node, and the estimated
// multiplications, then compares the totals with the limits. Weights in initializers that are not
// also inputs are not counted.
void checkNodes(const onnx::GraphProto& graph, const Shapes& shapes) {
    int64_t elements = 0;
    for (const onnx::ValueInfoProto& input : graph.input()) {
        // at() throws for a name that is not in the map, so each graph input needs a fully known
        // shape.
        elements += elementCount(shapes.at(input.name()));
    }
    double multiplications = 0;
    for (const onnx::NodeProto& node : graph.node()) {
        const Operands operands{node, shapes};
        if (const std::string misfit = weightsMisfit(operands); !misfit.empty()) {
            refuse(misfit);
        }
        const Dims* result = operands.of(node.output(0));
        // A result of unknown shape adds nothing to the totals, and neither does a Constant, whose
        // tensor checkAttribute looks at.
        if (!result || node.op_type() == "Constant") {
            continue;
        }
        const int64_t count = elementCount(*result);
        if (count == 0) {
            refuse("the result of ", describe(node), " has the shape ", listText(*result),
                   ", which holds nothing; the runtime takes no empty tensor");
        }
        if (count > kMaxElements || result->size() > kMaxRank) {
            refuse("the result of ", describe(node), " has the shape ", listText(*result),
                   "; the runtime takes ", kTensorLimits);
        }
        elements += count;
        // The estimate is a double because such products can pass the range of an integer; it only
        // has to be right in magnitude.
        multiplications += static_cast<double>(count) * fanIn(operands);
    }
    if (elements > kMaxTotalElements || multiplications > kMaxMultiplications) {
        refuseAbsurdNeeds(elements, multiplications);
    }
}

/// The node that a reason of ONNX shape inference names as "node name: <name>)", for the user:
/// " at Conv node 'stem'"; empty where it names none of the graph.
std::string nodeNamedIn(std::string_view reason, const onnx::GraphProto& graph) {
    constexpr std::string_view kMark = "node name: ";
    const size_t start = reason.find(kMark);
    // If the mark is not found, `end` becomes npos as well, so one test covers both a reason
    // without the mark and one without the closing bracket.
    const size_t end = start == reason.npos ? start : reason.find(')', start);
    if (end == reason.npos) {
        return "";
    }
    const std::string_view name = reason.substr(start + kMark.size(), end - start - kMark.size());
    const auto node = std::ranges::find_if(
        graph.node(), [&](const onnx::NodeProto& n) { return !name.empty() && n.name() == name; });
    return node == graph.node().end() ? "" : " at " + describe(*node);
}

/// Turns the ONNX library's reasons, which speak of its own workings, into a sentence of ours.
template <typename Check>
void explainOnnxRefusal(const onnx::GraphProto& graph, Check check) {
    // Only these two exception types are reworded; others that `check` throws pass through
    // unchanged.
    try {
        check();
    } catch (const onnx::checker::ValidationError& error) {
        refuse("it breaks a rule of the ONNX format; the ONNX checker says: ", error.what());
    } catch (const onnx::InferenceError& error) {
        refuse(
            "the shapes or types of its values do not fit each other or those that the file "
            "declares",
            nodeNamedIn(error.what(), graph), "; ONNX shape inference says: ", error.what());
    }
}

}  // namespace

// The elements are printed in full and the multiplications to two significant digits, so
// 234000000000 reads as 2.3e+11.
void refuseAbsurdNeeds(int64_t elements, double multiplications) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "one inference would hold %lld elements in all and take %.2g multiplications; "
                  "the runtime takes at most 2^30 elements and 2*10^11 multiplications",
                  static_cast<long long>(elements), multiplications);
    refuse(text);
}

std::string typeName(int32_t type) {
    // A number outside the enum is mapped to UNDEFINED before the lookup, and the result then
    // shows the number itself: 99 becomes "unknown 99", and 0 becomes "unknown 0".
    const auto name = onnx::TensorProto::DataType_Name(static_cast<onnx::TensorProto::DataType>(
        onnx::TensorProto::DataType_IsValid(type) ? type : onnx::TensorProto::UNDEFINED));
    return name == "UNDEFINED" ? "unknown " + std::to_string(type) : name;
}

void checkEncoding(const onnx::GraphProto& graph) {
    // The nodes are counted apart from the inputs and outputs, which share one limit; when both
    // are exceeded, the message tells of the nodes. Testing this first bounds the loop over the
    // nodes below.
    if (graph.node_size() > kMaxNodes || graph.input_size() + graph.output_size() > kMaxNodes) {
        const bool isNodes = graph.node_size() > kMaxNodes;
        refuse(
            "it has ",
            std::to_string(isNodes ? graph.node_size() : graph.input_size() + graph.output_size()),
            isNodes ? " nodes" : " inputs and outputs", "; the runtime takes at most ",
            std::to_string(kMaxNodes));
    }
    if (graph.sparse_initializer_size() > 0) {
        refuse("it has sparse weights ('", graph.sparse_initializer(0).values().name(),
               "'), which the runtime lacks; store them as dense tensors");
    }
    for (const onnx::TensorProto& tensor : graph.initializer()) {
        checkTensor(tensor, tensor.name());
    }
    for (const onnx::NodeProto& node : graph.node()) {
        // Stands before the attributes because checkAttribute names a tensor after output(0);
        // checkNodes later reads the same output untested.
        if (node.output_size() == 0 || node.output(0).empty()) {
            refuse(describe(node), " has no output");
        }
        for (const onnx::AttributeProto& attribute : node.attribute()) {
            checkAttribute(node, attribute);
        }
    }
}

// Changes the model: its value_info ends up empty, and ceil mode may be rewritten in the graph.
// The returned map is then where the inferred shapes are kept.
Shapes checkGraph(onnx::ModelProto& model) {
    onnx::GraphProto& graph = *model.mutable_graph();
    graph.clear_value_info();  // shapes are inferred, not believed
    explainOnnxRefusal(graph, [&] {
        onnx::checker::check_model(model);
        if (hasCeilMode(graph)) {
            // Rewriting ceil mode needs shapes before the strict pass has run, hence the lenient
            // ones. They serve only for this; the strict inference below works out the shapes of
            // the rewritten graph afresh.
            spellOutCeilMode(graph, lenientShapes(model));
        }
        // With this error mode, a fault in a node's inference is thrown instead of passed over, so
        // that explainOnnxRefusal can report it.
        const onnx::ShapeInferenceOptions strict{/*check_type=*/true, /*error_mode=*/1};
        onnx::shape_inference::InferShapes(model, onnx::OpSchemaRegistry::Instance(), strict);
    });
    // Has to be read before the next line clears value_info, where inference has put the shapes of
    // the values between the nodes.
    Shapes shapes = knownShapes(graph);
    graph.clear_value_info();

    checkNodes(graph, shapes);
    return shapes;
}

}  // namespace pokt
