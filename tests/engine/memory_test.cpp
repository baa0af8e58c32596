// What a load holds in memory beside the weights of the file. Each load runs in a child process of
// its own, whose peak is its own.

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "graph_builder.h"
#include "pokt_core.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace zarn::test {
namespace {

using namespace models;

/// The peak of the resident memory since the process began, or since it was last reset.
double peakBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024;
}

/// The most memory that loading the file adds to the process, or a negative number where the load
/// fails. A load of a small file of the same form comes first, so that the code that both run is in
/// memory before the peak is taken, as it is in a host that has loaded a model before; under an
/// emulator, that code is also translated by then.
double loadPeak(const std::string& path, const std::string& warmUp) {
    int channel[2];
    if (pipe(channel) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        {
            pokt::Model small;
            small.loadFile(warmUp.c_str());
        }
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
        const double start = peakBytes();
        pokt::Model model;
        const double added = model.loadFile(path.c_str()) == pokt::kOk ? peakBytes() - start : 0;
        _exit(write(channel[1], &added, sizeof added) == sizeof added ? 0 : 1);
    }
    close(channel[1]);
    double added = -1;
    if (read(channel[0], &added, sizeof added) != sizeof added) {
        added = -1;
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? added : -1;
}

constexpr int kInputs = 1024;
constexpr int kOutputs = 1024;
constexpr int kSide = 4;
constexpr double kWeightBytes = double{kInputs} * kOutputs * kSide * kSide * sizeof(float);

/// A Conv of `channels` in and out, by default one whose 64 MiB of weights come from `weights`,
/// which builds them from their float values.
std::string convolution(const std::function<std::string(Graph&, const std::string&)>& weights,
                        int channels = kInputs) {
    Graph graph;
    const Tensor x = graph.input("in", {kSide, kSide, channels});
    const std::string w =
        graph.weights({channels, channels, kSide, kSide},
                      Values(static_cast<size_t>(channels) * channels * kSide * kSide, 0.5f));
    graph.output("out", graph.node("Conv", {x.name, weights(graph, w)}, {1, 1, channels}));
    return graph.serialize();
}

std::string castTo(Graph& g, const std::string& value, int type) {
    return g.node("Cast", {value}, {}, {{"to", type}}).name;
}

struct Load {
    const char* name;
    std::function<std::string(Graph&, const std::string&)> weights;
};

// A load holds the import's copies and its own: the file while it is parsed, the restated model
// while OpenCV imports it, and OpenCV's copies. Before, weights passed through a Cast as a list of
// doubles and stayed beside each copy, and the importer copied a Constant node's value thrice.
TEST(LoadMemory, StaysWithinFourAndAHalfTimesTheWeights) {
    constexpr double kMaxMultiple = 4.5;
    const Load loads[] = {
        {"weights", [](Graph&, const std::string& w) { return w; }},
        {"a Cast of weights to DOUBLE and back",
         [](Graph& g, const std::string& w) { return castTo(g, castTo(g, w, 11), 1); }},
        {"a Constant node",
         [](Graph& g, const std::string& w) {
             return castTo(g, w, 1);  // computed at load into a Constant node
         }},
    };
    const TempDir dir;
    for (const Load& load : loads) {
        const std::string bytes = convolution(load.weights);
        const struct mallinfo2 heap = mallinfo2();
        if (heap.uordblks + heap.hblkhd < bytes.size()) {
            GTEST_SKIP()
                << "a sanitizer has replaced the heap, and keeps what is freed for a while";
        }
        const std::string path = dir.write("model.onnx", bytes);
        const std::string small = dir.write("small.onnx", convolution(load.weights, 8));
        const double added = loadPeak(path, small);
        ASSERT_GT(added, 0) << load.name << " does not load";
        EXPECT_LT(added / kWeightBytes, kMaxMultiple) << load.name;
        std::cout << load.name << ": a load adds " << added / kWeightBytes
                  << " times the weights\n";
    }
}

}  // namespace
}  // namespace zarn::test
