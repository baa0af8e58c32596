#pragma once

#include <span>

#include "algo/mov/attention.h"
#include "algo/mov/motion_result.h"
#include "algo/mov/mov_config.h"

namespace zarn {

/// Where the subject is, and where it was.
struct Attention {
    VSize srcSize;  ///< of the frame in whose pixels the boxes are given
    AttentionList current;
    AttentionList previous;
};

/// Reduces a motion map (GrayFLOAT) to one value per region, by the configured method:
///
/// 0: The mean, with a gain on small motions. Where there is a body, only the motion on and around
///    it counts, `bodyMvMag` times. `bodyMask` gets 1 for each region of a body and 0 elsewhere.
/// 1: The whole number that nine tenths of the region's pixels stay below or at.
///
/// Returns 0, or 4 for another method.
int getLocalMv(const MovConfig& cfg, const VImage& motionImg, const Attention& attention,
               const LocalMV& localMV, std::span<uint8_t> bodyMask);

}  // namespace zarn
