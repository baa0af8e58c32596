/*
 * Loads an ONNX model into a runtime, looks up its inputs and outputs by name and runs it, turning
 * exceptions into result codes and log lines. Loading, lookup and running pass their work to one
 * wrapper that catches what the helpers throw. A load fills the runtime and both boundary lists
 * together, and a failed one empties them again, so a run needs a successful load before it.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "olmu_log.h"
#include "pokt_core.h"
#include "runtime.h"

namespace pokt {
namespace {

constexpr int kErrorPriority = 6;
constexpr const char* kTag = "POKT";
constexpr size_t kMaxModelBytes = size_t{1} << 30;

/// Prints the reason as plain text: it may quote the bytes of a damaged file.
void logFailure(const char* verb, const char* model, const char* reason) {
    char text[768];
    const int length = std::snprintf(text, sizeof text, "%s", reason);
    // snprintf returns the length of the whole reason, which can exceed the buffer: for 1000
    // characters the clamp stops at 767, the last place before the terminator.
    std::replace_if(
        text, text + std::clamp<int>(length, 0, sizeof text - 1),
        [](unsigned char c) { return c < ' ' || c > '~'; }, ' ');
    qelAndroidLogPrint(kErrorPriority, kTag, "cannot %s model %s: %s", verb, model, text);
}

// Running out of memory gives kNoMemory whatever onFailure says; its handler must stay first,
// since bad_alloc is also a std::exception.
template <typename Work>
Result guarded(const char* verb, const char* model, Result onFailure, Work work) noexcept {
    try {
        work();
        return kOk;
    } catch (const std::bad_alloc&) {
        logFailure(verb, model, "out of memory");
        return kNoMemory;
    } catch (const std::exception& error) {
        logFailure(verb, model, error.what());
    } catch (...) {
        logFailure(verb, model, "the runtime gives no reason");
    }
    return onFailure;
}

void checkSize(size_t size) {
    if (size == 0 || size > kMaxModelBytes) {
        refuse(size == 0 ? "it is empty" : "it is larger than 1 GiB");
    }
}

std::string readFile(const char* path) {
    std::error_code error;
    const size_t size = std::filesystem::file_size(path, error);  // fails for a pipe or a device
    if (error) {
        refuse("it is not a readable file (", error.message(), ")");
    }
    checkSize(size);
    std::string bytes(size, '\0');
    // A short read also sets the fail state, so a file that shrank after its size was taken is
    // refused, not padded with zeros.
    if (!std::ifstream(path, std::ios::binary).read(bytes.data(), std::ssize(bytes))) {
        refuse("it is not a readable file");
    }
    return bytes;
}

/// The characters of a node name that the configuration parser keeps.
bool isKept(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '/';
}

// Compares without building the reduced string: "a.b:0" fits "ab0". The length test comes first,
// as it keeps the index inside `reduced`.
bool reducesTo(std::string_view name, std::string_view reduced) {
    size_t length = 0;
    for (const char c : name) {
        if (isKept(c) && (length == reduced.size() || reduced[length++] != c)) {
            return false;
        }
    }
    return length == reduced.size();
}

const Boundary& findOrRefuse(const std::vector<Boundary>& all, const char* kind,
                             std::string_view name) {
    if (const auto exact = std::ranges::find(all, name, &Boundary::name); exact != all.end()) {
        return *exact;
    }
    const auto fits = [&](const Boundary& boundary) { return reducesTo(boundary.name, name); };
    // A reduced name counts only if it is unique: with "a.b" and "a:b" in the list, "ab" is
    // refused.
    const auto fitNum = std::ranges::count_if(all, fits);
    if (fitNum == 1) {
        return *std::ranges::find_if(all, fits);
    }
    std::string names;
    for (const Boundary& boundary : all) {
        names += " '" + boundary.name + "'";
    }
    refuse(fitNum == 0 ? "no " : "more than one ", kind, " is named '", name, "'; it has", names);
}

}  // namespace

Model::Model() = default;
Model::~Model() = default;

template <typename Read>
Result Model::load(const char* name, Read read) noexcept {
    unload();
    const Result result = guarded("load", name, kInvalid, [&] {
        // Copying the name can throw, so it happens inside the guard.
        mName = name;
        ModelBytes bytes(read());
        mRuntime = Runtime::open(bytes, mBoundaries[kInput], mBoundaries[kOutput]);
    });
    if (result != kOk) {
        unload();
    }
    return result;
}

Result Model::loadFile(const char* path) noexcept {
    return load(path ? path : "(null)", [&] { return readFile(path ? path : ""); });
}

Result Model::loadBytes(std::string_view bytes) noexcept {
    char name[64];
    std::snprintf(name, sizeof name, "of %zu bytes in memory", bytes.size());
    return load(name, [&] {
        checkSize(bytes.size());
        return bytes;
    });
}

void Model::unload() noexcept {
    mRuntime.reset();
    mBoundaries[kInput].clear();
    mBoundaries[kOutput].clear();
}

// The pointer leads into the boundary list, so the next load or unload invalidates it. On failure
// `found` is still null.
const Boundary* Model::find(Side side, std::string_view name) const noexcept {
    const Boundary* found = nullptr;
    guarded("load", mName.c_str(), kInvalid, [&] {
        found = &findOrRefuse(mBoundaries[side], side == kInput ? "input" : "output", name);
    });
    return found;
}

Result Model::run() noexcept {
    if (!mRuntime) {
        return kNotReady;
    }
    // Unlike a failed load, a failed run leaves the model loaded.
    return guarded("run", mName.c_str(), kFailed, [&] { mRuntime->run(mBoundaries[kOutput]); });
}

}  // namespace pokt
