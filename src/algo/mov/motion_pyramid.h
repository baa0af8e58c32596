#pragma once

#include <array>

#include "algo/mov/mov_config.h"
#include "image/image.h"

namespace zarn {

/// The motion map of a pair of frames at four sizes, each half the one before. A fine level sees
/// only small motions; the coarser ones fill in what it misses.
class MotionPyramid {
public:
    /// `size` is that of level 0. Returns 0 or 5.
    int create(VSize size);

    /// Measures the motion between two aligned Gray images. Returns 0, or the code of a resize.
    int boundedFlowFilled(const VImage& curImg, const VImage& preImg, const MovConfig& cfg);

    /// The motion of each pixel (GrayFLOAT).
    const VImage& motionMap() const { return mMoveImgs[0]; }

private:
    static constexpr int kLevelNum = 4;
    using Levels = std::array<Image, kLevelNum>;

    void repairFinestLevel() const;

    Levels mCurrImgs;
    Levels mPrevImgs;
    Levels mGradImgs;
    Levels mDiffImgs;
    Levels mMoveImgs;
};

}  // namespace zarn
