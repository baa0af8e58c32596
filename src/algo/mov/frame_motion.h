#pragma once

// The motions of the frame as a whole. Each function returns a result code.

#include "algo/mov/homography.h"
#include "algo/mov/motion_result.h"
#include "algo/mov/mov_config.h"
#include "qel/image.h"

namespace zarn {

/// Forms `currentMotionMagnitude` from the local motions, by the configured method:
///
/// 0: The weighted mean; without weights, the sum of the interior over the number of all regions.
/// 1: The whole number that `totalMvPercentile` of the interior regions stay below or at.
///
/// Another method gives 4.
int getTotalMv(const MovConfig& cfg, MotionResult& result);

/// Sets `globalMV` to the mean distance by which the homography, without its perspective, moves the
/// centres of the regions of a working image.
int homograpgyMotion(const Homography& homography, VSize workingSize, int downscale,
                     MotionResult& result);

/// Scales all motions from frames `timeGap` nanoseconds apart to 30 frames per second. A gap that
/// is not positive changes nothing.
int getNormMvByFrameTime(int64_t timeGap, MotionResult& result);

}  // namespace zarn
