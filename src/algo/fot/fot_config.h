#pragma once

#include <cstdint>

#include "algo/base/model.h"

namespace zarn {

/// Section "EstFaceOutline".
struct FotConfig {
    /// The places in `models`. The eyebrow, eye and nose refiners are optional; the ninth place is
    /// spare.
    enum Model {
        kCoarse41,
        kCoarse103Big,
        kCoarse103Small,
        kRefineEyeBrow,
        kRefineEye,
        kRefineNose,
        kRefineLip,
        kHairline,
    };
    static constexpr int kModelNum = 9;

    uint32_t isValid = 0;
    ModelConfig models[kModelNum];
    int32_t MaxFaceNum = 5;  ///< not used
    // Non-zero runs the network that refines the landmarks of that part.
    int32_t EnRefineEyeBrow = 1;
    int32_t EnRefineEye = 1;
    int32_t EnRefineNose = 1;
    int32_t EnRefineLip = 1;
    int32_t EnHairlineCalva = 1;  ///< non-zero lets a request ask for the 24 hairline points
};

/// Section "SegPortraitLip".
struct LipSegConfig {
    uint32_t isValid = 0;
    ModelConfig model;
    int32_t MaxFaceNum = 5;  ///< not used
};

}  // namespace zarn
