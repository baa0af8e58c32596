// What the engine's adapter and Net cost beside the network itself.

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include <opencv2/dnn.hpp>

#include "algo/base/net_model.h"
#include "graph_builder.h"
#include "harness.h"
#include "pictures.h"

namespace zarn::bench {
namespace {

using namespace models;

constexpr int kSide = 512;
constexpr float kStep = 1 / 255.f;

// The peer gets the same layers without the quantising nodes, which its conversions stand for.

std::string oneLayer(Encoding encoding) {
    Graph graph;
    const Tensor rgb = graph.input("in", {kSide, kSide, 3}, encoding);
    graph.output("out", mix(rgb, {{0.3f, 0.6f, 0.1f}}), encoding);
    return graph.serialize();
}

/// Depthwise-separable layers with 1.3 million weights.
std::string mobileNetwork(Encoding encoding) {
    Graph graph;
    Tensor x = graph.input("in", {224, 224, 3}, encoding);
    for (const int width : {32, 64, 128, 256, 512, 512, 512, 512, 512}) {
        x = filter(x, {3, width > x.shape.channels ? 2 : 1, 1}, Values(9, 0.1f));
        x = relu(mix(x, Table(width, Values(x.shape.channels, 0.01f))));
    }
    graph.output("out", globalAveragePool(x), encoding);
    return graph.serialize();
}

void load(Net& net, const std::string& bytes) {
    const ModelDesc desc{.inference = 3,  // uint8 on both sides
                         .modelSize = bytes.size(),
                         .modelBuff = bytes.data(),
                         .iNodeNum = 1,
                         .iNodeNames = {"in"},
                         .oNodeNum = 1,
                         .oNodeNames = {"out"}};
    require(net.load(desc) == 0, "Net::load");
}

void infer(cv::dnn::Net& net, const cv::Mat& image, cv::Mat& blob, cv::Mat& result) {
    cv::dnn::blobFromImage(image, blob, kStep);
    net.setInput(blob);
    net.forward().convertTo(result, CV_8U, 1 / kStep);
}

Work ourForward() {
    const auto net = std::make_shared<Net>();
    load(*net, oneLayer(u8(kStep)));
    const qel::POKTBuff& input = net->getIBuffs()[0];
    std::memcpy(input.buff, photo({kSide, kSide}, 3).data, input.buffLen);
    return [net] { require(net->forward() == 0, "Net::forward"); };
}

Work peerForward() {
    const std::string bytes = oneLayer(f32());
    return [net = cv::dnn::readNetFromONNX(bytes.data(), bytes.size()),
            image = photo({kSide, kSide}, 3), blob = cv::Mat(),
            result = cv::Mat()]() mutable { infer(net, image, blob, result); };
}

Work ourReload() {
    return [bytes = mobileNetwork(u8(kStep))] {
        Net net;
        load(net, bytes);
        require(net.forward() == 0, "Net::forward");
    };
}

Work peerReload() {
    return [bytes = mobileNetwork(f32()), image = photo({224, 224}, 3)] {
        cv::dnn::Net net = cv::dnn::readNetFromONNX(bytes.data(), bytes.size());
        cv::Mat blob;
        cv::Mat result;
        infer(net, image, blob, result);
    };
}

constexpr int kHeavyInputs = 1024;
constexpr int kHeavyOutputs = 4096;
constexpr int kHeavySide = 4;
constexpr int64_t kHeavyWeightNum = int64_t{kHeavyInputs} * kHeavyOutputs * kHeavySide * kHeavySide;

/// One convolution with 256 MiB of weights, more than a network for a camera holds.
std::string heavyNetwork() {
    Graph graph;
    const Tensor x = graph.input("in", {kHeavySide, kHeavySide, kHeavyInputs});
    const std::string weights = graph.weights({kHeavyOutputs, kHeavyInputs, kHeavySide, kHeavySide},
                                              Values(kHeavyWeightNum, kStep));
    graph.output("out", graph.node("Conv", {x.name, weights}, {1, 1, kHeavyOutputs}));
    return graph.serialize();
}

/// What a load from a file adds to the memory of the process at its peak, per byte of weights.
double loadPeakPerWeightByte() {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("zarn_bench_" + std::to_string(getpid()) + ".onnx");
    std::ofstream(path, std::ios::binary) << heavyNetwork();
    const double peak = peakMemoryOf([&] {
        const ModelDesc desc{.inference = 2,  // float
                             .modelPath = path.c_str(),
                             .iNodeNum = 1,
                             .iNodeNames = {"in"},
                             .oNodeNum = 1,
                             .oNodeNames = {"out"}};
        Net net;
        return net.load(desc) == 0;
    });
    std::filesystem::remove(path);
    return peak / static_cast<double>(kHeavyWeightNum * sizeof(float));
}

const Row kForward("Net forward, one layer, 512x512x3 uint8 to one channel", ourForward,
                   {{"OpenCV", 1.25, peerForward}});
// A load parses the file once more than the peer, to check it, and makes a trial run.
const Row kReload("Net load, forward and unload, 5 MB of weights", ourReload,
                  {{"OpenCV", kNoTarget, peerReload}});
// The file while it is parsed, the restated model while OpenCV imports it, and OpenCV's own copies.
const Figure kLoadMemory("Net load from a file, peak memory / 256 MiB of weights", 4.5,
                         loadPeakPerWeightByte);

}  // namespace
}  // namespace zarn::bench
