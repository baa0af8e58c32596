#pragma once

// The engine core: loads an ONNX model and runs it on the caller's thread. docs/engine.md says
// which models it takes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qel/export.h"
#include "qel/pokt_buff.h"

namespace pokt {

/// The engine's result codes. They reach the host unchanged, so they agree with the library's.
enum Result : int32_t {
    kOk = 0,
    kInvalid = 3,
    kUnsupported = 4,
    kNoMemory = 5,
    kNotReady = 6,
    kFailed = 8,
};

/// 0 for a code that is no qel::BuffType.
constexpr int32_t elementBytes(int32_t type) {
    switch (type) {
        case qel::kBuffInt8:
        case qel::kBuffUint8: return 1;
        case qel::kBuffInt16:
        case qel::kBuffUint16: return 2;
        case qel::kBuffFloat32: return 4;
        default: return 0;
    }
}

/// The form of one input or output, as its user sees it.
struct Layout {
    int32_t height = 1;
    int32_t width = 1;
    int32_t channels = 1;
    int32_t type = qel::kBuffFloat32;

    int32_t count() const { return height * width * channels; }
    int32_t bytes() const { return count() * elementBytes(type); }
};

/// One input or output of a loaded model.
struct QEL_API Boundary : Layout {
    std::string name;
    float scale = 1;
    int32_t zeroPoint = 0;
    float* planes = nullptr;  ///< the runtime's real values, one plane per channel

    // Host data are count() elements in height, width, channel order. Floats are real values;
    // integers are this boundary's quantised values, saturated where the types differ.
    void upload(int32_t hostType, const void* host) const;
    void download(int32_t hostType, void* host) const;
};

enum Side { kInput, kOutput };

class Runtime;

/// No function throws; each failure logs one line that names the model and the reason.
class QEL_API Model {
public:
    Model();
    ~Model();

    /// Both replace the loaded model. The bytes are not needed afterwards.
    Result loadFile(const char* path) noexcept;
    Result loadBytes(std::string_view bytes) noexcept;
    void unload() noexcept;

    bool isLoaded() const { return mRuntime != nullptr; }
    const std::vector<Boundary>& boundaries(Side side) const { return mBoundaries[side]; }

    /// By its name, or else by its name reduced to letters, digits, '_' and '/'; null if unknown.
    const Boundary* find(Side side, std::string_view name) const noexcept;

    /// An input that was never uploaded holds zeros.
    Result run() noexcept;

private:
    template <typename Read>
    Result load(const char* name, Read read) noexcept;

    std::string mName;
    std::vector<Boundary> mBoundaries[2];
    std::unique_ptr<Runtime> mRuntime;
};

}  // namespace pokt
