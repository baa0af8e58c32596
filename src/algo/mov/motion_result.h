#pragma once

// What the estimator measures in one pair of frames. Motions are in pixels of a 640 x 480 image
// per frame interval of 1/30 s.

#include <cstdint>
#include <span>

namespace zarn {

struct MotionVector {
    float magnitude = 0;
    float reserved = 0;
};

/// The motion of each region of the grid.
struct LocalMV {
    int32_t horNum = 0;
    int32_t verNum = 0;
    MotionVector* mvData = nullptr;  ///< row by row; owned by the estimator

    std::span<MotionVector> all() const { return {mvData, static_cast<size_t>(horNum * verNum)}; }

    /// Calls `visit` with the index of each region that does not touch the frame's edge. Those at
    /// the edge see content come and go with every shake of the camera.
    template <typename Visit>
    void forEachInterior(Visit visit) const {
        for (int row = 1; row < verNum - 1; ++row) {
            for (int column = 1; column < horNum - 1; ++column) {
                visit(row * horNum + column);
            }
        }
    }
};

/// Levels run from 0 (still) to 5. The fields marked "reserved" stay 0 and are only logged.
struct MotionResult {
    float globalMV[2] = {};  ///< the camera's motion; the second is reserved
    LocalMV localMV;
    float localMotionAreaPercent = 0;   ///< reserved
    int32_t predictMotionFlag = 0;      ///< reserved
    float currentMotionMagnitude = 0;   ///< the total motion in the scene
    float predictMotionMagnitude = 0;   ///< the total motion that the next frame should show
    int32_t topMotionMagnitude = 0;     ///< reserved
    float currentMotionPixelPerMs = 0;  ///< reserved
    float predictMotionPixelPerMs = 0;  ///< reserved
    float globalMVPerMs = 0;            ///< reserved
    int32_t bodyMVLevel = 0;
    int32_t globalMVLevel = 0;
    int32_t totalMVLevel = 0;
    int32_t localMVLevel = 0;
    int32_t levelResult = 0;  ///< the highest of the four
    float maxBody = 0;        ///< the largest motion among the interior regions of a body
};

/// All reserved.
struct HdrResult {
    float motionOverExpRatioCurrent = 0;
    float motionOverExpRatioTopN = 0;
    float motionAreaRatio = 0;
};

/// Logs every field at debug level.
void logResult(const MotionResult& result, const HdrResult& hdrResult);

}  // namespace zarn
