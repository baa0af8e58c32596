/*
 * Records each frame's total motion and predicts the next one, either by repeating it or by a
 * one-value Kalman filter. The filter's state lives in the object, so frames must arrive in order.
 */
#include "algo/mov/motion_predictor.h"

#include <algorithm>
#include <cmath>

#include "base/check.h"

namespace zarn {
namespace {

enum PredictMethod { kPredictSame = 0, kPredictKalman = 3 };

}  // namespace

int MotionPredictor::predictMotion(const MovConfig& cfg, MotionResult& result) {
    const qel::ScopeTrace trace("predictMotion");
    const float current = result.currentMotionMagnitude;
    // At least one entry is kept and at most the array's ten, so the shift stays in bounds.
    const int kept = std::clamp<int>(cfg.historyNum, 1, mMotionHistory.size());
    std::shift_right(mMotionHistory.begin(), mMotionHistory.begin() + kept, 1);
    mMotionHistory[0] = current;

    float& predicted = result.predictMotionMagnitude;
    switch (cfg.predictMethod) {
        case kPredictSame: predicted = current; return HBXResultSuccess;
        case kPredictKalman: predicted = kalmanPredict(cfg, current); return HBXResultSuccess;
        default: predicted = 0; return HBXResultUnsupported;
    }
}

float MotionPredictor::kalmanPredict(const MovConfig& cfg, float measured) {
    const float expected = mKalmanMotion;
    const float variance = mKalmanP + cfg.kalmanQ;
    // From the initial state, with kalmanQ 0 and kalmanR 1, the gain is 1 / 2: a measured 8 moves
    // the estimate from 0 to 4 and the variance to 0.5.
    const float gain = variance / (variance + cfg.kalmanR);
    mKalmanMotion = std::fma(gain, measured - expected, expected);
    mKalmanP = variance * (1 - gain);
    ZARN_LOGV(
        "motionHat %-9.6f minP %-9.6f kalmanK %-9.6f mKalmanMotion %-9.6f "
        "predictMotionMagnitude %-9.6f mKalmanP %-9.6f",
        expected, variance, gain, mKalmanMotion, mKalmanMotion, mKalmanP);
    return mKalmanMotion;
}

}  // namespace zarn
