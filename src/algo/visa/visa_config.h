#pragma once

#include <cstdint>

#include "algo/base/algo_config.h"

namespace zarn {

/// Section "ClsFaceAttr". Its three limits are only logged.
struct FaceAttrConfig {
    uint32_t isValid = 0;
    ModelConfig model;
    int32_t MinFaceSize = 10;
    int32_t minFaceYaw = 50;
    int32_t maxFacePitch = 20;
};

/// Section "ClsFacePllm".
struct PllmConfig {
    static constexpr int kMaxHeads = 11;

    uint32_t isValid = 0;
    int32_t tableSel = 0;  ///< the table of heads in use; no key sets it
    ModelConfig model;
    ClsSelector heads;  ///< `subId[i]` is the network output that serves head i
    /// The weights of a face box's left, top, right and bottom edge in the centre of its crop.
    float FaceExpandRatio[4] = {};
};

}  // namespace zarn
