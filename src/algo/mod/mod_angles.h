#pragma once

// From the int8 outputs of the roll and pose networks to degrees, and from those to a mask's box.

#include <span>

#include "qel/image.h"
#include "qel/pokt_buff.h"

namespace zarn {

/// The roll that the one-angle network gives for a crop that was turned by `rotation`.
int decodeRoll1Angle(const qel::POKTBuff& correction, int rotation);

/// The roll that the seven outputs of the four-angle network give.
int decodeRoll4Angle(std::span<const qel::POKTBuff> outputs);

/// The multiple of 90 nearest to a roll of 0 to 360 degrees; `fallback` for any other value.
int orientationOfRoll(int roll, int fallback);

struct PoseReading {
    int yaw = 0;
    int pitch = 0;
    float maskScore = 0;  ///< the probability of a face mask; NaN if the logits overflow
};

/// Reads the six outputs of the pose network.
PoseReading decodePose(std::span<const qel::POKTBuff> outputs);

/// Where a face with this box and roll wears its mask.
VRect maskBoxOf(const VRect& face, int roll, VSize image);

}  // namespace zarn
