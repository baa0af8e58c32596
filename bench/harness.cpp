/*
 * Runs the benchmark and prints its tables. Row and Figure objects register their runs before
 * main, which then sets the defaults and starts them with a RatioReporter. The reporter collects
 * the fastest time of each run under its "row | who" name, and Finalize joins ours with each
 * peer's through the map in rows. Untimed reaches the run in progress through runningState, so
 * code deep inside a work can stop the clock without being handed the state.
 */
#include "harness.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "base/default_debugger.h"

namespace zarn::bench {
namespace {

constexpr const char* kOurName = "zarn";

std::map<std::string, std::vector<Peer>>& rows() {
    // Built on first use, because Row objects in other source files may be constructed before this
    // file's own globals.
    static std::map<std::string, std::vector<Peer>> peersByRow;
    return peersByRow;
}

/// The counter in which a figure's run hands its value to the reporter.
constexpr const char* kFigureCounter = "figure";

std::map<std::string, double>& figureTargets() {
    static std::map<std::string, double> targets;
    return targets;
}

// Null outside the timed loop, so an Untimed in a setup or a warm-up leaves the clock alone; it
// can be paused only while the loop runs.
benchmark::State* runningState = nullptr;
int untimedDepth = 0;

std::string runName(const std::string& row, const std::string& who) {
    return row + " | " + who;
}

void addRun(const std::string& name, const Setup& setup) {
    benchmark::RegisterBenchmark(name.c_str(), [setup](benchmark::State& state) {
        // The library may enter this function several times per run, to find the iteration count
        // and to repeat, and each entry makes fresh inputs.
        const Work work = setup();
        work();  // warms the caches and whatever is built on first use
        runningState = &state;
        for ([[maybe_unused]] auto iteration : state) {
            work();
            // Makes the compiler treat the results as read, so that it cannot drop the writes.
            benchmark::ClobberMemory();
        }
        runningState = nullptr;
    })->Unit(benchmark::kMicrosecond);
}

/// Keeps the fastest repetition of each run: other load on the machine only ever adds time.
class RatioReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context& context) override {
        PrintBasicContext(&GetErrorStream(), context);
        return true;
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (const auto figure = run.counters.find(kFigureCounter);
                figure != run.counters.end()) {
                // function_name is the registered name without suffixes such as the iteration
                // count, so it matches the key in figureTargets.
                mFigures[run.run_name.function_name] = figure->second.value;
            } else if (run.run_type == Run::RT_Iteration) {
                const double time = run.GetAdjustedCPUTime();
                // The first time is inserted and later ones only lower it: 12.0, 11.4 and 11.9
                // leave 11.4.
                double& best = mBestUs.try_emplace(run.run_name.function_name, time).first->second;
                best = std::min(best, time);
            }
        }
    }

    void Finalize() override {
        std::printf("\n| %-62s | %9s | %-8s | %9s | %6s | %6s |\n", "work", "ours, us", "peer",
                    "peer, us", "ratio", "target");
        std::printf("|---|--:|---|--:|--:|--:|\n");
        for (const auto& [row, peers] : rows()) {
            if (peers.empty()) {
                printLoneRow(row);
            }
            for (const Peer& peer : peers) {
                printRow(row, peer);
            }
        }
        if (mFigures.empty()) {
            return;
        }
        std::printf("\n| %-62s | %9s | %6s |\n", "figure", "ours", "target");
        std::printf("|---|--:|--:|\n");
        for (const auto& [name, value] : mFigures) {
            const double target = figureTargets().at(name);
            std::printf("| %-62s | %9.2f | %6.2f%s |\n", name.c_str(), value, target,
                        value > target ? " missed" : "");
        }
    }

private:
    void printLoneRow(const std::string& row) const {
        // A filter on the command line can leave a run out; its row is then not printed.
        if (const auto ours = mBestUs.find(runName(row, kOurName)); ours != mBestUs.end()) {
            std::printf("| %-62s | %9.1f | %8s | %9s | %6s | %6s |\n", row.c_str(), ours->second,
                        "", "", "", "");
        }
    }

    void printRow(const std::string& row, const Peer& peer) const {
        const auto ours = mBestUs.find(runName(row, kOurName));
        const auto theirs = mBestUs.find(runName(row, peer.name));
        if (ours != mBestUs.end() && theirs != mBestUs.end()) {
            // With 6.0 us against 8.0 us the ratio is 0.75, which still meets a target of 0.75, as
            // only a greater one is missed.
            const double ratio = ours->second / theirs->second;
            std::printf("| %-62s | %9.1f | %-8s | %9.1f | %6.2f |", row.c_str(), ours->second,
                        peer.name.c_str(), theirs->second, ratio);
            if (peer.target == kNoTarget) {
                std::printf(" %6s |\n", "");
            } else {
                std::printf(" %6.2f%s |\n", peer.target, ratio > peer.target ? " missed" : "");
            }
        }
    }

    std::map<std::string, double> mBestUs;
    std::map<std::string, double> mFigures;
};

/// A kilobyte figure of /proc/self/status, in bytes.
double statusFigure(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(key + ":")) {
            // "VmRSS:    1234 kB" gives 1234 x 1024 = 1263616, since stod skips the blanks and
            // stops before the unit. A key that is not found gives 0.
            return std::stod(line.substr(key.size() + 1)) * 1024;
        }
    }
    return 0;
}

}  // namespace

Row::Row(const std::string& name, const Setup& ours, const std::vector<Peer>& peers) {
    rows()[name] = peers;
    addRun(runName(name, kOurName), ours);
    for (const Peer& peer : peers) {
        addRun(runName(name, peer.name), peer.setup);
    }
}

Figure::Figure(const std::string& name, double target, const Measure& measure) {
    figureTargets()[name] = target;
    // The fixed single iteration and repetition override the default repetitions set in main, so
    // measure runs once.
    benchmark::RegisterBenchmark(name.c_str(),
                                 [measure](benchmark::State& state) {
                                     for ([[maybe_unused]] auto iteration : state) {
                                         state.counters[kFigureCounter] = measure();
                                     }
                                 })
        ->Iterations(1)
        ->Repetitions(1);
}

double peakMemoryOf(const std::function<bool()>& work) {
    int channel[2];
    require(pipe(channel) == 0, "pipe");
    const pid_t child = fork();
    require(child >= 0, "fork");
    if (child == 0) {
        // The temporary stream closes at the end of this statement, so the reset takes effect
        // before VmRSS is read.
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
        const double start = statusFigure("VmRSS");
        // Work that returns false sends -1, which the parent's check for a positive figure turns
        // into a failure.
        const double added = work() ? statusFigure("VmHWM") - start : -1;
        // _exit skips the exit handlers and static destructors that the child inherited from its
        // parent.
        _exit(write(channel[1], &added, sizeof added) == sizeof added ? 0 : 1);
    }
    // Must come before the read: while the parent holds a write end, a child that dies without
    // writing would leave the read waiting for ever.
    close(channel[1]);
    double added = -1;
    const bool isRead = read(channel[0], &added, sizeof added) == sizeof added;
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    require(isRead && WIFEXITED(status) && WEXITSTATUS(status) == 0 && added > 0,
            "the work of a child process");
    return added;
}

Untimed::Untimed() {
    // Only the outermost of nested pauses touches the clock. The depth is counted even when no run
    // is in progress, to stay in step with the destructor.
    if (untimedDepth++ == 0 && runningState) {
        runningState->PauseTiming();
    }
}

Untimed::~Untimed() {
    if (--untimedDepth == 0 && runningState) {
        runningState->ResumeTiming();
    }
}

void require(bool succeeded, const char* what) {
    if (!succeeded) {
        std::fprintf(stderr, "benchmark failed: %s\n", what);
        std::exit(EXIT_FAILURE);
    }
}

}  // namespace zarn::bench

int main(int argc, char** argv) {
    // Defaults first, so that the command line can override them.
    std::string defaults[] = {"--benchmark_repetitions=7", "--benchmark_min_time=0.03",
                              "--benchmark_enable_random_interleaving=true"};
    std::vector<char*> arguments(argv, argv + argc);
    // Each default goes in right after the program's name, ahead of the user's options, and of two
    // equal options the later one wins. The pointers lead into defaults, which must outlive the
    // parsing.
    for (std::string& option : defaults) {
        arguments.insert(arguments.begin() + 1, option.data());
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) {
        return EXIT_FAILURE;
    }

    // Keeps OpenCV's work on the calling thread, whose CPU time is what gets reported.
    cv::setNumThreads(1);
    qel::Default::getDebugger().logLevel = 1;
    zarn::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return EXIT_SUCCESS;
}
