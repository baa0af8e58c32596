/*
 * Reads node test cases from folders and rewrites each so that its inputs and outputs fit what the
 * engine's boundaries carry: a few element types, in shapes of two or four dimensions that start
 * with 1. readCase loads the model and its data sets. fit works on a copy of the model: it turns
 * away cases that no boundary can carry, moves operand-like inputs into the model as weights, and
 * lets Fitting put conversions and reshapes around the remaining nodes. The expected values are
 * reordered along with the shapes, so that a caller can compare host buffers directly. The steps
 * in fit depend on their order, since later ones index the inputs as earlier ones left them.
 */
#include "node_cases.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

namespace zarn::test {
namespace {

namespace fs = std::filesystem;
using Dims = std::vector<int64_t>;
using Nodes = google::protobuf::RepeatedPtrField<onnx::NodeProto>;
using onnx::TensorProto;

// ---- Files -------------------------------------------------------------------------------------

template <typename Message>
Message readMessage(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    Message message;
    // A file that does not open gives no bytes, and no bytes parse as an empty message, so the
    // stream must be tested as well.
    if (!file || !message.ParseFromString(bytes)) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return message;
}

// Reads prefix0.pb, prefix1.pb and so on, taking the number from the tensors read so far. The
// first number without a file ends the list, even if later ones exist.
std::vector<TensorProto> readTensors(const fs::path& set, const std::string& prefix) {
    std::vector<TensorProto> tensors;
    for (fs::path path;
         fs::exists(path = set / (prefix + std::to_string(tensors.size()) + ".pb"));) {
        tensors.push_back(readMessage<TensorProto>(path));
    }
    return tensors;
}

// ---- Values ------------------------------------------------------------------------------------

/// The element types that a boundary carries.
constexpr int32_t kBoundaryTypes[] = {TensorProto::FLOAT, TensorProto::INT8, TensorProto::UINT8,
                                      TensorProto::INT16, TensorProto::UINT16};

bool isBoundaryType(int32_t onnxType) {
    return std::ranges::find(kBoundaryTypes, onnxType) != std::end(kBoundaryTypes);
}

// A tensor keeps its elements either in a typed list or as raw bytes, and the raw bytes are read
// only if the list is empty. T is the width of an element in the raw bytes, which can be narrower
// than the list's type. ONNX stores raw data in little-endian order, so the plain copy relies on a
// host of that order.
template <typename T, typename List>
Reals elementsOf(const TensorProto& tensor, const List& listed) {
    Reals reals(listed.begin(), listed.end());
    const std::string& raw = tensor.raw_data();
    for (size_t at = 0; listed.empty() && at < raw.size() / sizeof(T); ++at) {
        T value;
        std::memcpy(&value, raw.data() + at * sizeof(T), sizeof value);
        reals.push_back(value);
    }
    return reals;
}

/// The elements of a tensor of a type that a boundary carries.
Reals realsOf(const TensorProto& tensor) {
    // ONNX lists the 8-bit and 16-bit integers in int32_data, one to an entry, hence the mix of
    // types. Other types throw, so unfitBoundary has to turn them away first.
    switch (tensor.data_type()) {
        case TensorProto::FLOAT: return elementsOf<float>(tensor, tensor.float_data());
        case TensorProto::INT8: return elementsOf<int8_t>(tensor, tensor.int32_data());
        case TensorProto::UINT8: return elementsOf<uint8_t>(tensor, tensor.int32_data());
        case TensorProto::INT16: return elementsOf<int16_t>(tensor, tensor.int32_data());
        case TensorProto::UINT16: return elementsOf<uint16_t>(tensor, tensor.int32_data());
        default: throw std::invalid_argument("no boundary type: " + tensor.name());
    }
}

// ---- Layout ------------------------------------------------------------------------------------

/// -1 for a free dimension.
Dims dimsOf(const onnx::ValueInfoProto& info) {
    Dims dims;
    for (const auto& dim : info.type().tensor_type().shape().dim()) {
        dims.push_back(dim.has_dim_value() ? dim.dim_value() : -1);
    }
    return dims;
}

void setDims(onnx::ValueInfoProto& info, const Dims& dims) {
    auto& shape = *info.mutable_type()->mutable_tensor_type()->mutable_shape();
    shape.clear_dim();
    for (const int64_t dim : dims) {
        shape.add_dim()->set_dim_value(dim);
    }
}

int32_t typeOf(const onnx::ValueInfoProto& info) {
    return info.type().tensor_type().elem_type();
}

// True for a scalar too, which has no dimensions.
bool isFixed(const Dims& dims) {
    return std::ranges::none_of(dims, [](int64_t dim) { return dim < 0; });
}

/// The shapes that the engine takes at a boundary.
bool fitsBoundary(const Dims& dims) {
    return (dims.size() == 4 || dims.size() == 2) && dims[0] == 1;
}

// Folds all dimensions into one behind a leading 1: [2,3,4] becomes [1,24], and a scalar becomes
// [1,1]. Shapes that already fit stay, and so do those with a free dimension, whose count is
// unknown.
Dims boundaryDimsOf(const Dims& dims) {
    if (!isFixed(dims) || fitsBoundary(dims)) {
        return dims;
    }
    int64_t count = 1;
    for (const int64_t dim : dims) {
        count *= dim;
    }
    return {1, count};
}

bool needsReshape(const onnx::ValueInfoProto& info) {
    return boundaryDimsOf(dimsOf(info)) != dimsOf(info);
}

/// From the case's order to the host's: [1,C,H,W] is stored pixel by pixel.
Reals inHostOrder(const Reals& planes, const Dims& boundaryDims) {
    // The channel count is tested before the modulo, as a free dimension is -1 here and an empty
    // one is 0.
    if (boundaryDims.size() != 4 || boundaryDims[1] < 1 || planes.size() % boundaryDims[1] != 0) {
        return planes;  // the engine will not take it, or it must tell the count that it needs
    }
    const auto channels = static_cast<size_t>(boundaryDims[1]);
    const size_t pixels = planes.size() / channels;
    Reals host(planes.size());
    for (size_t i = 0; i < planes.size(); ++i) {
        // For [1,2,1,3] there are 2 channels of 3 pixels. Element 4 is pixel 4 % 3 = 1 of channel
        // 4 / 3 = 1, and goes to 1 * 2 + 1 = 3.
        host[i % pixels * channels + i / pixels] = planes[i];
    }
    return host;
}

// ---- Fitting -----------------------------------------------------------------------------------

/// Operators whose operands are alike, so that any of them may be computed.
bool takesEqualOperands(const std::string& op) {
    constexpr std::string_view kOps = " Add Sub Mul Div Max Min Sum Mean MatMul Concat ";
    // The spaces around the name make it match whole words only, so that "Mat" is not found within
    // "MatMul".
    return kOps.find(" " + op + " ") != kOps.npos;
}

/// Data are what some node reads as its first operand, or as an operand among equals; the other
/// operands (kernels, bounds, sizes, axes) are weights. An input that nothing reads is data too.
bool isData(const onnx::GraphProto& graph, const std::string& name) {
    bool isRead = false;
    for (const onnx::NodeProto& node : graph.node()) {
        for (int i = 0; i < node.input_size(); ++i) {
            if (node.input(i) == name) {
                isRead = true;
                // One such reader is enough. In Conv(x, w), x is data and w is not; in Add(a, b)
                // both are.
                if (i == 0 || takesEqualOperands(node.op_type())) {
                    return true;
                }
            }
        }
    }
    return !isRead;
}

/// The node that alone reads the value, if it dequantises it.
const onnx::NodeProto* soleDequantizer(const onnx::GraphProto& graph, const std::string& name) {
    const onnx::NodeProto* found = nullptr;
    for (const onnx::NodeProto& node : graph.node()) {
        if (std::ranges::find(node.input(), name) != node.input().end()) {
            // Gives up on a second reader, on another operator, and on a value that is read as the
            // scale or the zero point instead of the first operand. The pointer returned leads
            // into the graph's own nodes, so it holds only until they are replaced.
            if (found || node.op_type() != "DequantizeLinear" || node.input(0) != name) {
                return nullptr;
            }
            found = &node;
        }
    }
    return found;
}

/// The node that gives the value, if it quantises it and nothing else reads it.
const onnx::NodeProto* ownQuantizer(const onnx::GraphProto& graph, const std::string& name) {
    const onnx::NodeProto* found = nullptr;
    for (const onnx::NodeProto& node : graph.node()) {
        // Fitting may move the quantiser behind all other nodes, where a reader of its result
        // would come before the result exists.
        if (std::ranges::find(node.input(), name) != node.input().end()) {
            return nullptr;
        }
        if (node.op_type() == "QuantizeLinear" && node.output(0) == name) {
            found = &node;
        }
    }
    return found;
}

std::string typeNameOf(int32_t type) {
    return TensorProto::DataType_IsValid(type)
               ? TensorProto::DataType_Name(static_cast<TensorProto::DataType>(type))
               : std::to_string(type);
}

/// Why a boundary cannot carry the value; empty if it can.
std::string unfitBoundary(const onnx::ValueInfoProto& info) {
    if (!info.type().has_tensor_type()) {
        return "'" + info.name() + "' is not a tensor";
    }
    if (!isBoundaryType(typeOf(info))) {
        return "'" + info.name() + "' is " + typeNameOf(typeOf(info)) +
               ", which no boundary carries";
    }
    return {};
}

// Keeps the name and the shape, and reads the elements from whichever field holds them. Integers
// of up to 16 bits are exact as floats.
TensorProto asFloats(const TensorProto& tensor) {
    TensorProto floats;
    floats.set_name(tensor.name());
    floats.mutable_dims()->CopyFrom(tensor.dims());
    floats.set_data_type(TensorProto::FLOAT);
    for (const double value : realsOf(tensor)) {
        floats.add_float_data(static_cast<float>(value));
    }
    return floats;
}

// The operands' order is their position in the operator; an empty string can hold the place of one
// that is set later.
onnx::NodeProto node(const std::string& op, const std::vector<std::string>& operands,
                     const std::string& result) {
    onnx::NodeProto node;
    node.set_op_type(op);
    for (const std::string& operand : operands) {
        node.add_input(operand);
    }
    node.add_output(result);
    return node;
}

/// An input or output of a case, and what the engine's boundary makes of it.
struct Form {
    Dims dims;
    Dims outer;  ///< at the boundary
    bool isReshaped;
    int32_t type;
    bool isReal;  ///< float
    Reals host;   ///< the values in the host's order
};

// The reordering goes by the outer shape, so values that get flattened to [1,N] keep the case's
// order.
Form formOf(const onnx::ValueInfoProto& info, const TensorProto& values) {
    const Dims dims = dimsOf(info);
    const Dims outer = boundaryDimsOf(dims);
    return {dims,
            outer,
            outer != dims,
            typeOf(info),
            typeOf(info) == TensorProto::FLOAT,
            inHostOrder(realsOf(values), outer)};
}

/// A case on its way to the engine's boundaries. Nodes that it adds before the inputs' readers
/// come first and those after the outputs' writers last, so that the file stays in order.
class Fitting {
public:
    explicit Fitting(onnx::GraphProto& graph) : mGraph(graph) {}

    /// Returns the values in the host's order.
    Reals fitInput(onnx::ValueInfoProto& info, const TensorProto& values);
    Reals fitOutput(onnx::ValueInfoProto& info, const TensorProto& values);

    /// Puts the added nodes in place.
    void finish();

private:
    onnx::NodeProto reshape(const std::string& value, const Dims& dims, const std::string& result);
    std::string scaleOne();
    std::string zeroPoint(int32_t type);

    onnx::GraphProto& mGraph;
    Nodes mFront;
    Nodes mBack;
    std::unordered_set<std::string> mMoved;  ///< the results of the case's nodes taken into those
    std::map<std::string, std::string> mShared;  ///< weights by what they hold
};

Reals Fitting::fitInput(onnx::ValueInfoProto& info, const TensorProto& values) {
    const Form form = formOf(info, values);
    const onnx::NodeProto* own = form.isReal ? nullptr : soleDequantizer(mGraph, info.name());
    // Nothing to do if the shape fits and the value is a float or goes straight into a
    // dequantiser.
    if (!form.isReshaped && (form.isReal || own)) {
        return form.host;
    }
    const std::string name = info.name();
    std::string value = name + " (boundary)";  // what the boundary gives
    std::string target = name;                 // what the case's nodes read
    // The boundary takes a new name, so that the old one is free for the value that the case's
    // nodes read. They need no change then.
    info.set_name(value);
    setDims(info, form.outer);
    // With a dequantiser of the case's own, this point is reached only for a reshape. Its copy now
    // reads the boundary and gives "y (real)", and the Reshape below turns that into the y that
    // the original gave. finish drops the original, or y would be given twice.
    if (own) {
        onnx::NodeProto& dequantizer = *mFront.Add() = *own;
        target = own->output(0);
        mMoved.insert(target);
        dequantizer.set_input(0, value);
        dequantizer.set_output(0, value = target + " (real)");
    } else if (!form.isReal) {
        // Scale 1 and zero point 0 keep the numbers: a stored 7 becomes 7.0. Without a reshape the
        // result takes the input's old name directly; with one, the Reshape gives that name.
        const std::string real = form.isReshaped ? name + " (real)" : name;
        *mFront.Add() = node("DequantizeLinear", {value, scaleOne(), zeroPoint(form.type)}, real);
        value = real;
    }
    if (form.isReshaped) {
        *mFront.Add() = reshape(value, form.dims, target);
    }
    return form.host;
}

Reals Fitting::fitOutput(onnx::ValueInfoProto& info, const TensorProto& values) {
    const Form form = formOf(info, values);
    const onnx::NodeProto* own = form.isReal ? nullptr : ownQuantizer(mGraph, info.name());
    // Nothing to do if the shape fits and the value is a float or comes out of the case's own
    // quantiser.
    if (!form.isReshaped && (form.isReal || own)) {
        return form.host;
    }
    const std::string name = info.name();
    std::string value = name;  // the case's result, as a float
    onnx::NodeProto quantizer;
    if (own) {
        quantizer = *own;
        mMoved.insert(name);
        // Starts from the float before the quantiser, so that the reshape goes between the two.
        // The copy at the back keeps its scale, its zero point and the name of its result.
        value = own->input(0);
    } else if (!form.isReal) {
        // The first operand is a blank that is filled in once it is known whether a reshape comes
        // before. With scale 1, a computed 7.0 is stored as 7.
        quantizer =
            node("QuantizeLinear", {"", scaleOne(), zeroPoint(form.type)}, name + " (boundary)");
    }
    if (form.isReshaped) {
        *mBack.Add() = reshape(value, form.outer, name + " (flat)");
        value = name + " (flat)";
    }
    if (!form.isReal) {
        quantizer.set_input(0, value);
        value = (*mBack.Add() = quantizer).output(0);
    }
    // By now this is the name of the last value in the chain: "y (flat)" for a reshaped float, "y
    // (boundary)" for an added quantiser, and y itself for the case's own.
    info.set_name(value);
    setDims(info, form.outer);
    return form.host;
}

void Fitting::finish() {
    Nodes nodes;
    // Builds the list as front, case, back, because ONNX wants a node to come after those that
    // give its operands. The copies of moved nodes are in the first and last parts, so the
    // originals are left out of the middle.
    nodes.Swap(&mFront);
    for (const onnx::NodeProto& node : mGraph.node()) {
        if (!mMoved.contains(node.output(0))) {
            *nodes.Add() = node;
        }
    }
    for (const onnx::NodeProto& node : mBack) {
        *nodes.Add() = node;
    }
    mGraph.mutable_node()->Swap(&nodes);
}

onnx::NodeProto Fitting::reshape(const std::string& value, const Dims& dims,
                                 const std::string& result) {
    // Reshape takes its target as a list of INT64 operands: for [2,3], a tensor of shape [2] that
    // holds 2 and 3. Its name comes from the result's, so two reshapes do not share one.
    TensorProto& shape = *mGraph.add_initializer();
    shape.set_name(result + " (shape)");
    shape.set_data_type(TensorProto::INT64);
    shape.add_dims(std::ssize(dims));
    shape.mutable_int64_data()->Add(dims.begin(), dims.end());
    return node("Reshape", {value, shape.name()}, result);
}

std::string Fitting::scaleOne() {
    // Adds the weight at the first call and only returns its name afterwards. The tensor gets no
    // dimensions, which makes it a scalar.
    auto [named, isNew] = mShared.try_emplace("scale", "scale 1 (boundary)");
    if (isNew) {
        TensorProto& tensor = *mGraph.add_initializer();
        tensor.set_name(named->second);
        tensor.set_data_type(TensorProto::FLOAT);
        tensor.add_float_data(1);
    }
    return named->second;
}

std::string Fitting::zeroPoint(int32_t type) {
    const std::string typeName = typeNameOf(type);
    // One for each type, because the type of the zero point is also the type that a QuantizeLinear
    // gives. The type names are in capitals, so they do not meet the key "scale".
    auto [named, isNew] = mShared.try_emplace(typeName, "zero point " + typeName + " (boundary)");
    if (isNew) {
        TensorProto& tensor = *mGraph.add_initializer();
        tensor.set_name(named->second);
        tensor.set_data_type(type);
        tensor.add_int32_data(0);
    }
    return named->second;
}

FittedCase unfitCase(std::string reason) {
    return {.unfit = std::move(reason)};
}

// The result is indexed like the graph's inputs as they stand now, so it has to be used before
// they are rearranged.
std::vector<bool> dataInputsOf(const onnx::GraphProto& graph) {
    std::vector<bool> isDataInput;
    for (const onnx::ValueInfoProto& info : graph.input()) {
        isDataInput.push_back(isData(graph, info.name()));
    }
    return isDataInput;
}

/// Empty if the boundaries can carry the case.
std::string unfitBoundaries(const onnx::ModelProto& model, const std::vector<bool>& isDataInput) {
    const onnx::GraphProto& graph = model.graph();
    bool reshapes = false;
    // One index runs through the inputs and then the outputs: with 2 inputs, i = 2 is output 0.
    for (int i = 0; i < graph.input_size() + graph.output_size(); ++i) {
        const bool isInput = i < graph.input_size();
        const auto& info = isInput ? graph.input(i) : graph.output(i - graph.input_size());
        // Weights may have any type or shape, as they never reach a boundary.
        if (isInput && !isDataInput[i]) {
            continue;
        }
        if (std::string reason = unfitBoundary(info); !reason.empty()) {
            return reason;
        }
        reshapes = reshapes || needsReshape(info);
    }
    // Before opset 5, a Reshape takes its shape as an attribute, which shape inference ignores.
    constexpr int64_t kFirstOpsetOfShapeOperand = 5;
    const auto& opsets = model.opset_import();
    const auto standard = std::ranges::find_if(opsets, [](const onnx::OperatorSetIdProto& opset) {
        return opset.domain().empty() || opset.domain() == "ai.onnx";
    });
    // Only cases that would get a Reshape are turned away, and a model that does not state a
    // standard opset passes.
    if (reshapes && standard != opsets.end() && standard->version() < kFirstOpsetOfShapeOperand) {
        return "its opset, " + std::to_string(standard->version()) +
               ", reshapes only by an attribute, whose result shape inference ignores";
    }
    return {};
}

/// Turns the inputs that are weights into weights of the model: in floats where they join a
/// computation that the runtime does in floats, as a quantising boundary makes it. Returns the
/// values of the other inputs.
std::vector<const TensorProto*> takeInWeights(onnx::GraphProto& graph, const DataSet& set,
                                              const std::vector<bool>& isDataInput) {
    // The types whose data will arrive as floats. In Clip(x, min, max) with UINT8 throughout, x is
    // data and gets a DequantizeLinear, so min and max must become floats to match it. A separate
    // pass finds these types first, since a weight may come before the data that decide.
    std::set<int32_t> restated;
    for (int i = 0; i < graph.input_size(); ++i) {
        const int32_t type = typeOf(graph.input(i));
        if (isDataInput[i] && type != TensorProto::FLOAT &&
            !soleDequantizer(graph, graph.input(i).name())) {
            restated.insert(type);
        }
    }
    std::vector<const TensorProto*> dataValues;
    int kept = 0;
    for (int i = 0; i < graph.input_size(); ++i) {
        if (isDataInput[i]) {
            dataValues.push_back(&set.inputs[i]);
            // Moves the data inputs to the front in their order, so that dataValues[k] belongs to
            // input k. With data, weight, data, the third is swapped into place 1 and the weight
            // goes to the end, to be deleted below. A swap touches no index above i, so the
            // entries still to come match isDataInput and the set.
            graph.mutable_input()->SwapElements(kept++, i);
            continue;
        }
        TensorProto& weights = *graph.add_initializer() = set.inputs[i];
        // The nodes look for the input's name, which the tensor from the data file need not bear.
        weights.set_name(graph.input(i).name());
        if (restated.contains(weights.data_type())) {
            weights = asFloats(weights);
        }
    }
    graph.mutable_input()->DeleteSubrange(kept, graph.input_size() - kept);
    return dataValues;
}

}  // namespace

NodeCase readCase(const fs::path& folder) {
    NodeCase nodeCase{folder.filename(), readMessage<onnx::ModelProto>(folder / "model.onnx"), {}};
    std::vector<fs::path> sets;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.is_directory() &&
            entry.path().filename().string().starts_with("test_data_set_")) {
            sets.push_back(entry.path());
        }
    }
    // The iteration order of a directory is unspecified. Sorting makes it stable, though by text,
    // so set 10 comes before set 2.
    std::ranges::sort(sets);
    for (const fs::path& set : sets) {
        nodeCase.sets.push_back({readTensors(set, "input_"), readTensors(set, "output_")});
    }
    return nodeCase;
}

FittedCase fit(const NodeCase& nodeCase, const DataSet& set) {
    onnx::ModelProto model = nodeCase.model;
    onnx::GraphProto& graph = *model.mutable_graph();
    graph.clear_value_info();  // the types of the values inside may change to float
    // The steps below index the set by the graph's inputs and outputs, so the counts must agree
    // before them.
    if (set.inputs.size() != static_cast<size_t>(graph.input_size()) ||
        set.outputs.size() != static_cast<size_t>(graph.output_size())) {
        return unfitCase("its data do not give every input and output");
    }

    // Has to come before takeInWeights, which removes the inputs that this describes.
    const std::vector<bool> isDataInput = dataInputsOf(graph);
    if (std::string reason = unfitBoundaries(model, isDataInput); !reason.empty()) {
        return unfitCase(reason);
    }
    // The pointers lead into the caller's set and now run parallel to the graph's remaining
    // inputs.
    const std::vector<const TensorProto*> dataValues = takeInWeights(graph, set, isDataInput);

    FittedCase fitted;
    Fitting fitting(graph);
    for (int i = 0; i < graph.input_size(); ++i) {
        fitted.inputs.push_back(fitting.fitInput(*graph.mutable_input(i), *dataValues[i]));
    }
    for (int i = 0; i < graph.output_size(); ++i) {
        fitted.outputs.push_back(fitting.fitOutput(*graph.mutable_output(i), set.outputs[i]));
    }
    // The added nodes reach the graph only here, so the model must not be serialized earlier.
    fitting.finish();
    fitted.model = model.SerializeAsString();
    return fitted;
}

}  // namespace zarn::test
