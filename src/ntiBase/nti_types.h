#pragma once

#include "qel/image.h"

namespace zarn {

/// The kernels take image views as they are. They use planes 0 to 2.
using ntiImage = VImage;

/// The kernels' result codes, which reach the host unchanged.
enum ntiResult {
    kNtiUnfitImage = -2,  ///< of the 3 x 3 filters and the rotation
    kNtiOk = 0,
    kNtiInvalidParam = 3,
    kNtiUnsupported = 4,
    kNtiNoData = 5,  ///< a missing plane or a failed allocation
    kNtiWarpTooLarge = 6,
};

}  // namespace zarn
