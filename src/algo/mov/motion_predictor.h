#pragma once

#include <array>

#include "algo/mov/motion_result.h"
#include "algo/mov/mov_config.h"

namespace zarn {

/// Follows the total motion from frame to frame.
class MotionPredictor {
public:
    /// Takes in `currentMotionMagnitude` and sets `predictMotionMagnitude`. Returns 0, or 4 for an
    /// unknown method.
    int predictMotion(const MovConfig& cfg, MotionResult& result);

private:
    float kalmanPredict(const MovConfig& cfg, float measured);

    std::array<float, 10> mMotionHistory{};  ///< newest first
    float mKalmanMotion = 0;
    float mKalmanP = 1;  ///< the variance of that estimate
};

}  // namespace zarn
