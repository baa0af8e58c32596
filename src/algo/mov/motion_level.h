#pragma once

#include <span>

#include "algo/mov/motion_result.h"
#include "algo/mov/mov_config.h"

namespace zarn {

/// Grades the motions against the thresholds for this zoom, which come from the second table when
/// the frame has attention objects. Returns 0, or 3 with the result unchanged when no entry covers
/// the zoom.
int getMotionLevel(const MovConfig& cfg, std::span<const uint8_t> bodyMask, int objNum,
                   float uiZoom, MotionResult& result);

}  // namespace zarn
