#pragma once

// The face networks whose files are compiled into the library. Each has a getter of its own name,
// whose record is built on the first call and goes to Net::load.

#include <initializer_list>
#include <span>

#include "algo/base/embedded.h"
#include "algo/base/net_model.h"

namespace zarn {

/// The engine's inference kinds.
enum class Inference : uint32_t {
    kFloat = 2,  ///< float buffers
    kInt8 = 4,   ///< a uint8 input buffer and int8 output buffers
};

/// The record of a model in memory whose one input is "data".
ModelDesc describeCompiledModel(const char* name, Inference inference,
                                std::span<const uint8_t> file,
                                std::initializer_list<const char*> outputs);

/// Loads a model that takes three bytes per pixel and whose int8 outputs hold at least these many
/// values each. One that does not fit is refused with 3, and does not stay loaded.
int loadInt8Model(Net& net, const ModelDesc& desc, std::initializer_list<int> valueCounts);

const ModelDesc& FaceDet4Angle();
const ModelDesc& FaceVerify1Angle();
const ModelDesc& FaceVerify4Angle();
const ModelDesc& HeadVerify4Angle();
const ModelDesc& BodyVerify4Angle();
const ModelDesc& FaceRoll4Angle();
const ModelDesc& FaceRoll1Angle();
const ModelDesc& FacePoseMask();

}  // namespace zarn

/// Defines the getter `const ModelDesc& name()` for the file <name>.onnx of zarn_embed:
///     ZARN_COMPILED_MODEL(FaceRoll1Angle, Inference::kInt8, "reg_roll_fc2");
#define ZARN_COMPILED_MODEL(name, inference, ...)                                 \
    ZARN_EMBEDDED(name);                                                          \
    const ModelDesc& name() {                                                     \
        static const ModelDesc desc =                                             \
            describeCompiledModel(#name, inference, name##Data(), {__VA_ARGS__}); \
        return desc;                                                              \
    }                                                                             \
    static_assert(true)
