// Serves the engine to the comparison driver. Each line of standard input is one job,
//     <model path> TAB <inputs path> TAB <outputs path>
// and each is answered by one line on standard output:
//     written                       the outputs are in the outputs file
//     refused TAB <log line>        the load failed
//     failed TAB <log line>         the load succeeded, the inference failed
//     unfit TAB <reason>            the inputs do not fit the model's boundaries
//     crashed TAB <how> TAB <line>  the job ended the process: a signal, or a sanitizer's report
//     hung TAB <seconds>            the job ran past its time and was killed
// Each job runs in a process of its own, so that a crash ends that job only. The tensors files
// hold, one tensor after another: a u32 name length, the name, a u32 rank, the i64 dimensions and
// the float32 elements, all little-endian, in NCHW order.
//
//     engine_oracle_server [--time-limit <seconds>] [--memory-limit <MiB>] [--warm-up <model>]

#include <poll.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pokt_core.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZARN_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZARN_UNDER_ASAN 1
#endif
#endif

namespace {

// What the child process tells its parent through its exit status.
enum ChildStatus : int {
    kWritten = 0,
    kRefused = 10,
    kFailed = 11,
    kUnfit = 12,
};

// Of what a child writes on standard error, the parent keeps this much of the end.
constexpr size_t kKeptLogBytes = 64 * 1024;

struct Tensor {
    std::string name;
    std::vector<int64_t> dims;
    std::vector<float> data;
};

struct Options {
    double timeLimit = 20;
    // A model that the server loads once before it forks, so that each job finds the libraries'
    // one-time set-up done.
    std::string warmUp;
    // The child's address space; 0 leaves it unlimited. AddressSanitizer reserves terabytes of it.
#ifdef ZARN_UNDER_ASAN
    size_t memoryMiB = 0;
#else
    size_t memoryMiB = 4096;
#endif
};

template <typename T>
bool readValue(std::istream& in, T& value) {
    return static_cast<bool>(in.read(reinterpret_cast<char*>(&value), sizeof value));
}

template <typename T>
void writeValue(std::ostream& out, const T& value) {
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

std::vector<Tensor> readTensors(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<Tensor> tensors;
    uint32_t length = 0;
    while (readValue(in, length)) {
        Tensor& tensor = tensors.emplace_back();
        tensor.name.resize(length);
        uint32_t rank = 0;
        in.read(tensor.name.data(), length);
        readValue(in, rank);
        tensor.dims.resize(rank);
        int64_t count = 1;
        for (int64_t& dim : tensor.dims) {
            readValue(in, dim);
            count *= dim;
        }
        tensor.data.resize(static_cast<size_t>(count));
        in.read(reinterpret_cast<char*>(tensor.data.data()), count * 4);
        if (!in) {
            throw std::runtime_error("the inputs file " + path + " is cut short");
        }
    }
    return tensors;
}

void writeTensors(const std::string& path, const std::vector<Tensor>& tensors) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const Tensor& tensor : tensors) {
        writeValue(out, static_cast<uint32_t>(tensor.name.size()));
        out.write(tensor.name.data(), std::ssize(tensor.name));
        writeValue(out, static_cast<uint32_t>(tensor.dims.size()));
        for (const int64_t dim : tensor.dims) {
            writeValue(out, dim);
        }
        out.write(reinterpret_cast<const char*>(tensor.data.data()), std::ssize(tensor.data) * 4);
    }
}

/// The elements of a [1,C,H,W] or [1,C] tensor in the engine's order: height, width, channel.
std::vector<float> toHostOrder(const Tensor& tensor, const pokt::Layout& layout) {
    std::vector<float> host(tensor.data.size());
    const size_t plane = static_cast<size_t>(layout.height) * layout.width;
    for (size_t c = 0; c < static_cast<size_t>(layout.channels); ++c) {
        for (size_t at = 0; at < plane; ++at) {
            host[at * layout.channels + c] = tensor.data[c * plane + at];
        }
    }
    return host;
}

/// The way back, as a [1,C,H,W] tensor.
Tensor fromHostOrder(const pokt::Boundary& boundary, const std::vector<float>& host) {
    Tensor tensor{boundary.name, {1, boundary.channels, boundary.height, boundary.width}, {}};
    tensor.data.resize(host.size());
    const size_t plane = static_cast<size_t>(boundary.height) * boundary.width;
    for (size_t c = 0; c < static_cast<size_t>(boundary.channels); ++c) {
        for (size_t at = 0; at < plane; ++at) {
            tensor.data[c * plane + at] = host[at * boundary.channels + c];
        }
    }
    return tensor;
}

/// Runs one job and ends the process with its ChildStatus. The engine logs its own failures.
[[noreturn]] void runJob(const std::string& model, const std::string& inputs,
                         const std::string& outputs) {
    pokt::Model engine;
    if (engine.loadFile(model.c_str()) != pokt::kOk) {
        std::_Exit(kRefused);
    }
    for (const Tensor& tensor : readTensors(inputs)) {
        const pokt::Boundary* input = engine.find(pokt::kInput, tensor.name);
        if (input == nullptr || static_cast<size_t>(input->count()) != tensor.data.size()) {
            std::fprintf(stderr, "the engine has no input '%s' of %zu elements\n",
                         tensor.name.c_str(), tensor.data.size());
            std::_Exit(kUnfit);
        }
        input->upload(qel::kBuffFloat32, toHostOrder(tensor, *input).data());
    }
    if (engine.run() != pokt::kOk) {
        std::_Exit(kFailed);
    }
    std::vector<Tensor> results;
    for (const pokt::Boundary& output : engine.boundaries(pokt::kOutput)) {
        std::vector<float> host(static_cast<size_t>(output.count()));
        output.download(qel::kBuffFloat32, host.data());
        results.push_back(fromHostOrder(output, host));
    }
    writeTensors(outputs, results);
    std::fflush(nullptr);
    std::_Exit(kWritten);
}

/// Reads the child's standard error until it closes or the time is up; false when it is up.
bool collect(int fd, double seconds, std::string& log) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    char buffer[4096];
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd wanted{fd, POLLIN, 0};
        if (poll(&wanted, 1, static_cast<int>(left.count())) <= 0) {
            continue;  // an interruption, or the time is up: the loop head tells
        }
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            return true;
        }
        log.append(buffer, static_cast<size_t>(got));
        if (log.size() > 2 * kKeptLogBytes) {
            log.erase(0, log.size() - kKeptLogBytes);
        }
    }
}

std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        if (end > 0) {
            lines.push_back(text.substr(0, end));
        }
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

/// The engine's own line: the last one that the log gives at error priority.
std::string engineLine(std::string_view log) {
    std::string found;
    for (const std::string_view line : linesOf(log)) {
        if (line.starts_with("E/")) {
            found = line;
        }
    }
    return found.empty() ? "(nothing logged)" : found;
}

/// What tells most of a crash: a sanitizer's summary, else its report's head, else the last line.
std::string crashLine(std::string_view log) {
    const std::vector<std::string_view> lines = linesOf(log);
    for (const std::string_view key : {"SUMMARY: ", "ERROR: ", "runtime error: "}) {
        for (const std::string_view line : lines) {
            if (line.find(key) != std::string_view::npos) {
                return std::string(line);
            }
        }
    }
    return lines.empty() ? "(nothing logged)" : std::string(lines.back());
}

std::string oneLine(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\t' || c == '\r'; }, ' ');
    return text;
}

std::string signalName(int number) {
    const char* name = sigabbrev_np(number);
    return name ? std::string("SIG") + name : "signal " + std::to_string(number);
}

std::string serve(const Options& options, const std::string& model, const std::string& inputs,
                  const std::string& outputs) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return "crashed\tno pipe\t" + std::string(std::strerror(errno));
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // The jobs and answers are the parent's alone: what the libraries print goes to the log.
        close(pipeEnds[0]);
        dup2(pipeEnds[1], STDERR_FILENO);
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[1]);
        close(STDIN_FILENO);
        if (options.memoryMiB > 0) {
            const rlim_t bytes = static_cast<rlim_t>(options.memoryMiB) << 20;
            const rlimit limit{bytes, bytes};
            setrlimit(RLIMIT_AS, &limit);
        }
        try {
            runJob(model, inputs, outputs);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "the job cannot be run: %s\n", error.what());
            std::_Exit(kUnfit);
        }
    }
    close(pipeEnds[1]);
    if (child < 0) {
        close(pipeEnds[0]);
        return "crashed\tno process\t" + std::string(std::strerror(errno));
    }
    std::string log;
    const bool ended = collect(pipeEnds[0], options.timeLimit, log);
    close(pipeEnds[0]);
    if (!ended) {
        kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!ended) {
        return "hung\t" + std::to_string(options.timeLimit);
    }
    if (WIFSIGNALED(status)) {
        return "crashed\t" + signalName(WTERMSIG(status)) + "\t" + oneLine(crashLine(log));
    }
    switch (WEXITSTATUS(status)) {
        case kWritten: return "written";
        case kRefused: return "refused\t" + oneLine(engineLine(log));
        case kFailed: return "failed\t" + oneLine(engineLine(log));
        case kUnfit: return "unfit\t" + oneLine(crashLine(log));
        default:
            return "crashed\texit " + std::to_string(WEXITSTATUS(status)) + "\t" +
                   oneLine(crashLine(log));
    }
}

}  // namespace

/// Starts the program again with the same addresses on every run, where the system lets it: how a
/// corrupted heap ends depends on where things lie, and a job's verdict is to be the same each
/// time.
void fixAddresses(char** argv) {
    const int persona = personality(0xffffffff);
    if (persona != -1 && (persona & ADDR_NO_RANDOMIZE) == 0 &&
        personality(static_cast<unsigned long>(persona) | ADDR_NO_RANDOMIZE) != -1) {
        execv("/proc/self/exe", argv);  // returns on failure only, with random addresses kept
    }
}

int main(int argc, char** argv) {
    fixAddresses(argv);
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i];
        if (option == "--time-limit") {
            options.timeLimit = std::atof(argv[i + 1]);
        } else if (option == "--warm-up") {
            options.warmUp = argv[i + 1];
        } else if (option == "--memory-limit") {
            options.memoryMiB = std::strtoull(argv[i + 1], nullptr, 10);
        } else {
            std::cerr << "unknown option " << option << "\n";
            return 2;
        }
    }
    if (!options.warmUp.empty()) {
        pokt::Model().loadFile(options.warmUp.c_str());
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        const size_t first = line.find('\t');
        const size_t second = line.find('\t', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            std::cout << "unfit\tthe job is not three paths apart by tabs" << std::endl;
            continue;
        }
        std::cout << serve(options, line.substr(0, first),
                           line.substr(first + 1, second - first - 1), line.substr(second + 1))
                  << std::endl;
    }
    return 0;
}
