#pragma once

#include <cstdint>
#include <vector>

namespace zarn {

/// The bounds between the six motion levels, for one range of zoom ratios.
struct MVThreshold {
    static constexpr int kLevelNum = 5;

    float minUIZoom = 0.0f;            ///< included
    float maxUIZoom = 0.0f;            ///< excluded
    float global[kLevelNum] = {};      ///< for the motion of the camera
    float current[kLevelNum] = {};     ///< for the total motion in the frame
    float local[kLevelNum] = {};       ///< for the motion of single regions
    float body[kLevelNum] = {};        ///< for the motion of attention bodies; no key sets it
    int32_t localNum[kLevelNum] = {};  ///< how many regions must pass each bound of `local`
};

/// The compiled-in bounds, which hold where an entry of the file leaves some out.
constexpr MVThreshold defaultMVThreshold(float minUIZoom, float maxUIZoom) {
    return {.minUIZoom = minUIZoom,
            .maxUIZoom = maxUIZoom,
            .global = {100, 200, 400, 600, 800},
            .current = {0.75f, 1, 2, 3, 4},
            .local = {3, 7, 12, 16, 20},
            .body = {10, 25, 40, 50, 70},
            .localNum = {1, 2, 3, 3, 3}};
}

/// Section "MovOpticalFlow". The file sets the grid, its weights and the two tables; the rest is
/// compiled in.
struct MovConfig {
    static constexpr int kMaxRegionNum = 100;  ///< across, and down
    static constexpr int kMaxThresholdNum = 10;

    uint32_t isValid = 0;
    int32_t downscale = 1;  ///< divides the working size of 640 x 480
    int32_t inverTone = 0;  ///< only logged

    // Aligning the two frames.
    int32_t alignMethod = 2;               ///< only logged
    int32_t downscaleLK = 1;               ///< further divides the size for feature tracking
    int32_t caliBrightMethod = 0;          ///< how dark frames are brightened; 0: not at all
    int32_t enableBrightCompensation = 1;  ///< non-zero evens out the frames' brightness

    // Measuring what moved.
    int32_t meterMethod = 2;          ///< only logged
    int32_t downscaleBF = 1;          ///< further divides the size for the motion maps
    int32_t horRegionNum = 0;         ///< regions across; 0 when the file gives no grid
    int32_t verRegionNum = 0;         ///< regions down
    std::vector<int32_t> weightData;  ///< empty, or one weight (0 or more) per region, row by row
    float moveOffset = 0.0f;          ///< subtracted from every value of the motion maps
    float diffNoiseMin = 7.0f;        ///< the least noise level that gates frame differences
    float gradNoiseMin = 6.0f;        ///< the least noise level that gates gradients
    float noiseScale = 2.5f;          ///< from the measured difference to the noise level
    float totalMvPercentile = 0.95f;  ///< the share of inner regions below the total motion
    int32_t totalMvMethod = 0;        ///< how the total motion is formed
    int32_t localMvMethod = 0;        ///< how the local motions are formed
    float bodyMvMag = 3.0f;           ///< the weight of the motion on and around attention bodies

    /// The entries that the file gave, for frames without an attention object.
    int32_t mvThresholdNum = 0;
    MVThreshold mvThreshold[kMaxThresholdNum] = {defaultMVThreshold(1, 2), defaultMVThreshold(2, 3),
                                                 defaultMVThreshold(3, 999)};
    /// The same for frames with one.
    int32_t hasObjMVThresholdNum = 0;
    MVThreshold hasObjMVThreshold[kMaxThresholdNum] = {
        defaultMVThreshold(1, 2), defaultMVThreshold(2, 3), defaultMVThreshold(3, 999)};

    // Predicting the next frame's motion.
    int32_t predictMethod = 3;  ///< 0: repeat the last value; 3: scalar Kalman filter
    int32_t historyNum = 10;    ///< past motion values kept
    float kalmanQ = 0.001f;     ///< process noise
    float kalmanR = 0.005f;     ///< measurement noise
};

}  // namespace zarn
