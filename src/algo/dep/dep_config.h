#pragma once

#include <cstdint>

#include "algo/base/model.h"

namespace zarn {

/// Section "DepBino".
struct BinoDepConfig {
    uint32_t isValid = 0;
    ModelConfig models[2];  ///< the device rotation selects one
};

/// Section "DepMono".
struct MonoDepConfig {
    uint32_t isValid = 0;
    int32_t depthMode = 0;   ///< turns the input by 0: the image's shape; else: the device rotation
    int32_t metricMode = 0;  ///< 0: relative depth; else: metric depth
    // An output element q of the network stands for (q + vOffset) * vScale.
    float vScale = 0.0f;
    float vOffset = 0.0f;
    float baseline = 0.0f;  ///< of the conversion to metric depth
    ModelConfig model;
};

}  // namespace zarn
