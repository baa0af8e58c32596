#pragma once

#include <cstdint>

#include "algo/base/model.h"

namespace zarn {

/// Section "DetMod".
struct ModConfig {
    uint32_t isValid = 0;  ///< 1 whenever the section is present
    ModelConfig model;     ///< "mod_capture"; optional
};

/// Section "EstFacePose". Its networks are compiled in.
struct FacePoseConfig {
    uint32_t isValid = 0;
};

}  // namespace zarn
