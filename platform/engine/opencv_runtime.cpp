#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>

#include "onnx/graph.h"
#include "runtime.h"

namespace pokt {
namespace {

namespace logging = cv::utils::logging;

/// Loads take turns: they change OpenCV's log level, and OpenCV builds its shared tables during
/// them, some behind an unlocked test. Inferences take no lock.
std::mutex gLoadMutex;

/// While it exists, OpenCV does not print the errors that it also throws.
class QuietOpenCv {
public:
    ~QuietOpenCv() { logging::setLogLevel(mFormerLevel); }

private:
    logging::LogLevel mFormerLevel = logging::setLogLevel(logging::LOG_LEVEL_SILENT);
};

/// OpenCV has one thread setting for the process, and none per network.
void keepToCallersThread() {
    static std::once_flag once;
    std::call_once(once, [] { cv::setNumThreads(0); });
}

/// OpenCV adds and drops dimensions of 1 as it likes.
bool isSameShape(Dims real, Dims declared) {
    std::erase(real, 1);
    std::erase(declared, 1);
    return real == declared;
}

bool hasShape(const cv::Mat& blob, const Dims& dims) {
    return isSameShape(Dims(blob.size.p, blob.size.p + blob.dims), dims) && blob.type() == CV_32F &&
           blob.isContinuous();
}

// ---- When OpenCV refuses ----------------------------------------------------------------------

/// Where `fails` holds for a step and all after it, the first such step from `low` to `high`, by
/// halves; `high` where none before it fails.
template <typename Fails>
size_t firstFailing(size_t low, size_t high, Fails fails) {
    while (low < high) {
        const size_t middle = (low + high) / 2;
        if (fails(middle)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

/// The node behind a layer, which the importer names "onnx_node!<node>", or
/// "onnx_node_output_<i>!<output i>" for a node without a name. Null for a layer of its own.
const onnx::NodeProto* nodeOfLayer(const onnx::GraphProto& graph, std::string_view layer) {
    const size_t mark = layer.find('!');
    if (mark == layer.npos) {
        return nullptr;
    }
    const std::string_view kind = layer.substr(0, mark);
    const std::string_view name = layer.substr(mark + 1);
    constexpr std::string_view kOutput = "onnx_node_output_";
    for (const onnx::NodeProto& node : graph.node()) {
        if (kind == "onnx_node" ? node.name() == name
                                : kind.starts_with(kOutput) && node.name().empty() &&
                                      node.output_size() > 0 && node.output(0) == name) {
            return &node;
        }
    }
    return nullptr;
}

/// OpenCV's reason without its source files and the marks of its nested messages.
std::string openCvReason(const cv::Exception& error) {
    std::string text = error.err;
    if (const size_t head = text.rfind("error: ("); head != text.npos) {
        text.erase(0, text.find(") ", head) + 2);
    }
    // The lines of a checked comparison begin with '>', which is no part of the sentence.
    std::string spaced;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool isQuote = text[i] == '>' && (i == 0 || text[i - 1] == '\n');
        const char c = isQuote || std::isspace(static_cast<unsigned char>(text[i])) ? ' ' : text[i];
        if (c != ' ' || (!spaced.empty() && spaced.back() != ' ')) {
            spaced += c;
        }
    }
    while (!spaced.empty() && spaced.back() == ' ') {
        spaced.pop_back();
    }
    return spaced;
}

/// Whether OpenCV imports the model and runs it on zeros.
bool runsOnZeros(const onnx::ModelProto& model, const std::vector<Port>& inputs) {
    const std::string bytes = model.SerializeAsString();
    try {
        cv::dnn::Net net = cv::dnn::readNetFromONNX(bytes.data(), bytes.size());
        net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        for (const Port& port : inputs) {
            if (port.isInGraph) {
                const std::vector<int> dims(port.dims.begin(), port.dims.end());
                net.setInput(cv::Mat(dims, CV_32F, cv::Scalar(0)), port.valueName);
            }
        }
        std::vector<cv::Mat> outputs;
        net.forward(outputs, net.getUnconnectedOutLayersNames());
        return true;
    } catch (const cv::Exception&) {
        return false;
    }
}

/// The model up to the node `last`, whose results are its outputs.
onnx::ModelProto cutAfter(const onnx::ModelProto& model, int last, std::vector<Port>& inputs) {
    onnx::ModelProto cut = model;
    onnx::GraphProto& graph = *cut.mutable_graph();
    graph.mutable_node()->DeleteSubrange(last + 1, graph.node_size() - last - 1);
    graph.clear_output();
    graph.clear_value_info();
    for (const std::string& result : graph.node(last).output()) {
        if (!result.empty()) {
            onnx::ValueInfoProto& output = *graph.add_output();
            output.set_name(result);
            output.mutable_type()->mutable_tensor_type()->set_elem_type(onnx::TensorProto::FLOAT);
        }
    }
    dropUnread(graph, inputs);
    return cut;
}

/// The first node at which OpenCV fails, where its reason and layers do not tell: the model cut
/// after a node fails once that node or one before it fails, so the node is sought by halves among
/// those that compute from the inputs. Empty where the cut models all run.
std::string firstFailingNode(const PreparedModel& prepared) {
    onnx::ModelProto model;
    model.ParseFromString(prepared.bytes);
    const onnx::GraphProto& graph = model.graph();
    Names computed;
    for (const Port& port : prepared.inputs) {
        computed.insert(port.valueName);
    }
    std::vector<int> candidates;
    for (int i = 0; i < graph.node_size(); ++i) {
        const onnx::NodeProto& node = graph.node(i);
        if (std::ranges::any_of(node.input(),
                                [&](const auto& v) { return computed.contains(v); })) {
            computed.insert(node.output().begin(), node.output().end());
            candidates.push_back(i);
        }
    }
    const auto fails = [&](size_t candidate) {
        std::vector<Port> inputs = prepared.inputs;
        return !runsOnZeros(cutAfter(model, candidates[candidate], inputs), inputs);
    };
    if (candidates.empty() || !fails(candidates.size() - 1)) {
        return {};
    }
    return describe(graph.node(candidates[firstFailing(0, candidates.size() - 1, fails)]));
}

/// Names the node that OpenCV fails on, as its reason or its layers tell, or else as the search by
/// halves finds it, and keeps OpenCV's words after ours.
[[noreturn]] void refuseAtLayer(const PreparedModel& model, std::string_view layer,
                                const cv::Exception& error) {
    const onnx::NodeProto* node = nodeOfLayer(model.nodes, layer);
    const std::string failing = node                  ? describe(*node)
                                : model.bytes.empty() ? std::string()
                                                      : firstFailingNode(model);
    refuse("the runtime lacks ",
           failing.empty() ? "an operator or this use of it" : "this use of " + failing,
           "; OpenCV says: ", openCvReason(error));
}

/// The layer that OpenCV names in a reason: "Node [Op@domain]:(layer)" or 'Layer "layer"'.
std::string layerInReason(const std::string& reason) {
    for (const auto& [open, close] : {std::pair{"]:(", ")"}, std::pair{"Layer \"", "\""}}) {
        if (const size_t start = reason.find(open); start != reason.npos) {
            const size_t first = start + std::strlen(open);
            return reason.substr(first, reason.find(close, first) - first);
        }
    }
    return {};
}

/// The layer that fails first, in the order of the graph; empty where that cannot be told.
std::string failingLayer(cv::dnn::Net& net, const std::vector<cv::dnn::MatShape>& inputShapes) {
    const std::vector<std::string> names = net.getLayerNames();
    // Each search works out the shapes of all layers before the one at hand.
    constexpr size_t kMaxShapeSearch = 512;
    std::vector<cv::dnn::MatShape> in;
    std::vector<cv::dnn::MatShape> out;
    for (size_t i = 0; i < std::min(names.size(), kMaxShapeSearch); ++i) {
        try {
            net.getLayerShapes(inputShapes, net.getLayerId(names[i]), in, out);
        } catch (const cv::Exception&) {
            return names[i];
        }
    }
    // A run up to a layer computes every layer before it, so the first failing one is sought by
    // halves. A failure of the first says nothing where there are others: each run sets all
    // layers up first.
    const auto fails = [&](size_t i) {
        try {
            net.forward(names[i]);
            return false;
        } catch (const cv::Exception&) {
            return true;
        }
    };
    if (names.size() == 1 || names.empty()) {
        return names.empty() ? "" : names[0];
    }
    if (fails(0)) {
        return {};
    }
    const size_t first = firstFailing(1, names.size() - 1, fails);
    return fails(first) ? names[first] : "";
}

std::vector<cv::dnn::MatShape> inputShapesOf(const std::vector<Port>& inputs) {
    std::vector<cv::dnn::MatShape> shapes;
    for (const Port& port : inputs) {
        if (port.isInGraph) {
            shapes.emplace_back(port.dims.begin(), port.dims.end());
        }
    }
    return shapes;
}

/// Where OpenCV shapes a value otherwise than ONNX, the first node before `output` at which it
/// does, as "[1,1,5,5] for the result of MaxPool node 'p', where ONNX gives [1,1,4,4]".
std::string firstMisshapenNode(const cv::dnn::Net& net, const PreparedModel& model,
                               const onnx::GraphProto& graph, const std::string& output) {
    std::vector<int> layers;
    std::vector<std::vector<cv::dnn::MatShape>> operands;
    std::vector<std::vector<cv::dnn::MatShape>> results;
    net.getLayersShapes(inputShapesOf(model.inputs), layers, operands, results);
    Names before{output};  // the values that `output` is computed from
    for (int i = graph.node_size(); i-- > 0;) {
        const onnx::NodeProto& node = graph.node(i);
        if (std::ranges::any_of(node.output(), [&](const auto& v) { return before.contains(v); })) {
            before.insert(node.input().begin(), node.input().end());
        }
    }
    for (size_t i = 0; i < layers.size(); ++i) {
        const onnx::NodeProto* node = nodeOfLayer(graph, net.getLayer(layers[i])->name);
        if (!node || results[i].empty() || !before.contains(node->output(0)) ||
            !model.shapes.contains(node->output(0))) {
            continue;
        }
        const Dims& expected = model.shapes.at(node->output(0));
        const Dims real(results[i][0].begin(), results[i][0].end());
        if (!isSameShape(real, expected)) {
            return listText(real) + " for the result of " + describe(*node) +
                   ", where ONNX gives " + listText(expected);
        }
    }
    return {};
}

/// About how many multiplications one inference of `layer` takes. OpenCV counts a product of two
/// computed matrices by the weights that it lacks, and reads past its list of weights, so that
/// one is counted here: each element of the result is a sum over the last axis of the first.
double multiplicationsOf(const cv::dnn::Layer& layer, const std::vector<cv::dnn::MatShape>& in,
                         const std::vector<cv::dnn::MatShape>& out) {
    if (layer.type == "InnerProduct" && layer.blobs.empty()) {
        double count = 0;
        for (const cv::dnn::MatShape& shape : out) {
            count += static_cast<double>(elementCount(Dims(shape.begin(), shape.end())));
        }
        return in.empty() || in[0].empty() ? count : count * in[0].back();
    }
    return static_cast<double>(layer.getFLOPS(in, out)) / 2;
}

/// Holds a network whose shapes only OpenCV can tell against the limits, before it takes memory.
void checkSize(const cv::dnn::Net& net, const std::vector<Port>& inputs) {
    const std::vector<cv::dnn::MatShape> inputShapes = inputShapesOf(inputs);
    std::vector<int> layers;
    std::vector<std::vector<cv::dnn::MatShape>> operands;
    std::vector<std::vector<cv::dnn::MatShape>> results;
    net.getLayersShapes(inputShapes, layers, operands, results);

    int64_t total = 0;
    int64_t largest = 0;
    double multiplications = 0;
    for (size_t i = 0; i < layers.size(); ++i) {
        for (const cv::dnn::MatShape& shape : results[i]) {
            const int64_t count = elementCount(Dims(shape.begin(), shape.end()));
            total += count;
            largest = std::max(largest, count);
        }
        multiplications += multiplicationsOf(*net.getLayer(layers[i]), operands[i], results[i]);
    }
    if (largest > kMaxElements) {
        refuse("one of its tensors would hold ", std::to_string(largest),
               " elements; the runtime takes ", kTensorLimits);
    }
    if (total > kMaxTotalElements || multiplications > kMaxMultiplications) {
        refuseAbsurdNeeds(total, multiplications);
    }
}

/// Beside a camera network's memory this is little, and a larger model is seldom a first try.
constexpr size_t kMaxBytesKeptForTracing = size_t{16} << 20;

class OpenCvRuntime final : public Runtime {
public:
    /// Lets the bytes of a large model go once OpenCV has imported them, before the first
    /// inference sets the network up. A small one keeps them, so that a failure of that inference
    /// can be traced to its node by halves.
    OpenCvRuntime(PreparedModel& model, std::vector<Boundary>& inputs,
                  std::vector<Boundary>& outputs)
        : mNet(cv::dnn::readNetFromONNX(model.bytes.data(), model.bytes.size())) {
        if (model.bytes.size() > kMaxBytesKeptForTracing) {
            std::string().swap(model.bytes);
        }
        mNet.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        if (!model.hasKnownSize) {
            checkSize(mNet, model.inputs);
        }
        for (const Port& port : model.inputs) {
            const std::vector<int> dims(port.dims.begin(), port.dims.end());
            cv::Mat& blob = mInputs.emplace_back(dims, CV_32F, cv::Scalar(0));
            mInputNames.push_back(port.isInGraph ? port.valueName : "");
            inputs.emplace_back(port.boundary).planes = blob.ptr<float>();
        }
        for (const Port& port : model.outputs) {
            mOutputNames.push_back(port.valueName);
            outputs.push_back(port.boundary);
        }

        // OpenCV sets a network up in its first run, and only then shows some of its limits.
        try {
            run(outputs);
        } catch (const cv::Exception& error) {
            if (error.code == cv::Error::StsNoMem) {
                throw;
            }
            std::string layer = layerInReason(error.err);
            refuseAtLayer(model,
                          layer.empty() ? failingLayer(mNet, inputShapesOf(model.inputs)) : layer,
                          error);
        }
        for (size_t i = 0; i < outputs.size(); ++i) {
            if (!hasShape(mOutputs[i], model.outputs[i].dims)) {
                refuseShape(model, i);
            }
        }
    }

    void run(std::vector<Boundary>& outputs) override {
        for (size_t i = 0; i < mInputs.size(); ++i) {
            if (!mInputNames[i].empty()) {
                mNet.setInput(mInputs[i], mInputNames[i]);
            }
        }
        mNet.forward(mOutputs, mOutputNames);
        for (size_t i = 0; i < outputs.size(); ++i) {
            outputs[i].planes = mOutputs.at(i).ptr<float>();
        }
    }

private:
    [[noreturn]] void refuseShape(const PreparedModel& model, size_t output) const {
        const Port& port = model.outputs[output];
        const cv::Mat& blob = mOutputs[output];
        const std::string node = firstMisshapenNode(mNet, model, model.nodes, port.valueName);
        if (!node.empty()) {
            refuse("the runtime computes ", node, "; it lacks this use of the node");
        }
        refuse("the runtime computes ", listText(Dims(blob.size.p, blob.size.p + blob.dims)),
               " for '", port.boundary.name, "', where the model declares ", listText(port.dims));
    }

    cv::dnn::Net mNet;
    std::vector<std::string> mInputNames;  ///< empty for an input that nothing reads
    std::vector<std::string> mOutputNames;
    std::vector<cv::Mat> mInputs;
    std::vector<cv::Mat> mOutputs;
};

}  // namespace

std::unique_ptr<Runtime> Runtime::open(ModelBytes& bytes, std::vector<Boundary>& inputs,
                                       std::vector<Boundary>& outputs) {
    const std::lock_guard lock(gLoadMutex);
    PreparedModel model = prepareModel(bytes);
    keepToCallersThread();
    const QuietOpenCv quiet;
    try {
        return std::make_unique<OpenCvRuntime>(model, inputs, outputs);
    } catch (const cv::Exception& error) {
        if (error.code == cv::Error::StsNoMem) {
            throw std::bad_alloc();
        }
        refuseAtLayer(model, layerInReason(error.err), error);
    }
}

}  // namespace pokt
