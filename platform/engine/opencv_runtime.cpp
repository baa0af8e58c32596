#include <algorithm>
#include <mutex>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>

#include "onnx_graph.h"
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
bool hasShape(const cv::Mat& blob, const Dims& dims) {
    Dims real(blob.size.p, blob.size.p + blob.dims);
    Dims declared = dims;
    std::erase(real, 1);
    std::erase(declared, 1);
    return real == declared && blob.type() == CV_32F && blob.isContinuous();
}

/// Holds a network whose shapes only OpenCV can tell against the limits, before it takes memory.
void checkSize(const cv::dnn::Net& net, const std::vector<Port>& inputs) {
    std::vector<cv::dnn::MatShape> inputShapes;
    inputShapes.reserve(inputs.size());
    for (const Port& port : inputs) {
        if (port.isInGraph) {
            inputShapes.emplace_back(port.dims.begin(), port.dims.end());
        }
    }
    std::vector<int> layers;
    std::vector<std::vector<cv::dnn::MatShape>> operands;
    std::vector<std::vector<cv::dnn::MatShape>> results;
    net.getLayersShapes(inputShapes, layers, operands, results);

    int64_t total = 0;
    int64_t largest = 0;
    for (const auto& shapes : results) {
        for (const cv::dnn::MatShape& shape : shapes) {
            const int64_t count = elementCount(Dims(shape.begin(), shape.end()));
            total += count;
            largest = std::max(largest, count);
        }
    }
    if (largest > kMaxElements || total > kMaxTotalElements ||
        static_cast<double>(net.getFLOPS(inputShapes)) > 2 * kMaxMultiplications) {
        refuse("one inference would take too much memory or time");
    }
}

class OpenCvRuntime final : public Runtime {
public:
    OpenCvRuntime(const PreparedModel& model, std::vector<Boundary>& inputs,
                  std::vector<Boundary>& outputs)
        : mNet(cv::dnn::readNetFromONNX(model.bytes.data(), model.bytes.size())) {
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
        run(outputs);
        for (size_t i = 0; i < outputs.size(); ++i) {
            if (!hasShape(mOutputs[i], model.outputs[i].dims)) {
                refuse("the real shape of '", outputs[i].name, "' differs from the declared one");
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
    cv::dnn::Net mNet;
    std::vector<std::string> mInputNames;  ///< empty for an input that nothing reads
    std::vector<std::string> mOutputNames;
    std::vector<cv::Mat> mInputs;
    std::vector<cv::Mat> mOutputs;
};

}  // namespace

std::unique_ptr<Runtime> Runtime::open(std::string_view bytes, std::vector<Boundary>& inputs,
                                       std::vector<Boundary>& outputs) {
    const std::lock_guard lock(gLoadMutex);
    const PreparedModel model = prepareModel(bytes);
    keepToCallersThread();
    const QuietOpenCv quiet;
    try {
        return std::make_unique<OpenCvRuntime>(model, inputs, outputs);
    } catch (const cv::Exception& error) {
        if (error.code == cv::Error::StsNoMem) {
            throw std::bad_alloc();
        }
        refuse("the runtime lacks an operator or this use of it: ", error.err);
    }
}

}  // namespace pokt
