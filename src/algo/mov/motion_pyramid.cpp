/*
 * Measures motion at four image sizes and merges the results into the finest map. create allocates
 * the levels and must succeed before boundedFlowFilled, which builds both image pyramids, computes
 * a motion map per level and then calls repairFinestLevel. There, passDown carries coarse motions
 * to finer rows and repairRow uses them where level 0 has no plausible value of its own.
 */
#include "algo/mov/motion_pyramid.h"

#include <vector>

#include "algo/mov/mov_img_ops.h"
#include "base/dispatch.h"
#include "base/numeric.h"

namespace zarn {
namespace {

/// The largest motion to be believed at each level, in its own pixels.
constexpr float kMotionBounds[] = {40, 30, 20, 10};

// A motion of 0 is not plausible, as it also stands for a gradient too weak to measure. The single
// & avoids a branch in the vector loops.
bool isPlausible(float motion, float bound) {
    return (motion > 0) & (motion <= bound);
}

/// Writes a row of a coarse level at twice its width, in pixels of level 0. Where the level has no
/// plausible motion, `coarser` stands in.
void passDown(std::span<const float> motions, int level, const float* coarser, float* finer) {
    vectorised([=, bound = kMotionBounds[level], scale = static_cast<float>(1 << level)] {
        for (size_t x = 0; x < motions.size(); ++x) {
            const float standIn = coarser[x];
            const float motion = isPlausible(motions[x], bound) ? scale * motions[x] : standIn;
            finer[2 * x] = motion;
            finer[2 * x + 1] = motion;
        }
    });
}

/// Where the frames differ without a plausible motion, takes the one of the coarser levels.
void repairRow(std::span<float> motions, const int16_t* diff, const float* coarser) {
    vectorised([=] {
        for (size_t x = 0; x < motions.size(); ++x) {
            const float motion = motions[x];
            const float standIn = coarser[x];
            // Differences below the noise gate were cleared to 0, so a still background keeps its
            // value instead of taking on coarse motion.
            const bool isStill = diff[x] == 0;
            const bool isBelieved = isPlausible(motion, kMotionBounds[0]);
            motions[x] = (isStill | isBelieved) ? motion : standIn;
        }
    });
}

}  // namespace

int MotionPyramid::create(VSize size) {
    for (int level = 0; level < kLevelNum; ++level) {
        ZARN_RETURN_IF_ERROR(mCurrImgs[level].create(size, kVIFormatGray));
        ZARN_RETURN_IF_ERROR(mPrevImgs[level].create(size, kVIFormatGray));
        ZARN_RETURN_IF_ERROR(mDiffImgs[level].create(size, kVIFormatGrayS16));
        ZARN_RETURN_IF_ERROR(mGradImgs[level].create(size, kVIFormatGrayS32));
        ZARN_RETURN_IF_ERROR(mMoveImgs[level].create(size, kVIFormatGrayFLOAT));
        ZARN_LOGD("mCurrImgs[%d] %s", level, imageToString(mCurrImgs[level]).c_str());
        ZARN_LOGD("mPrevImgs[%d] %s", level, imageToString(mPrevImgs[level]).c_str());
        ZARN_LOGD("mDiffImgs[%d] %s", level, imageToString(mDiffImgs[level]).c_str());
        ZARN_LOGD("mGradImgs[%d] %s", level, imageToString(mGradImgs[level]).c_str());
        ZARN_LOGD("mMoveImgs[%d] %s", level, imageToString(mMoveImgs[level]).c_str());
        // Rounds up, so that row y >> level exists for every y of level 0. Sides of at least 9
        // leave 2 x 2 at the last level, the smallest block calcMotionMap can measure.
        size = {(size.width + 1) / 2, (size.height + 1) / 2};
    }
    return HBXResultSuccess;
}

int MotionPyramid::boundedFlowFilled(const VImage& curImg, const VImage& preImg,
                                     const MovConfig& cfg) {
    const qel::ScopeTrace trace("boundedFlowFilled");
    for (int level = 0; level < kLevelNum; ++level) {
        // Coarser levels are all resized from level 0, which therefore has to be converted first.
        ZARN_RETURN_IF_ERROR(MMImgOps::convertAndResize(level == 0 ? curImg : mCurrImgs[0].view(),
                                                        mCurrImgs[level]));
        ZARN_RETURN_IF_ERROR(MMImgOps::convertAndResize(level == 0 ? preImg : mPrevImgs[0].view(),
                                                        mPrevImgs[level]));
        MMImgOps::calcMotionMap(mCurrImgs[level], mPrevImgs[level], mGradImgs[level],
                                mDiffImgs[level], mMoveImgs[level], cfg,
                                static_cast<float>(cfg.downscale));
    }
    repairFinestLevel();
    return HBXResultSuccess;
}

// Const for the members only: it overwrites the pixels of the level 0 map.
void MotionPyramid::repairFinestLevel() const {
    const Rows<float> motions = rowsOf<float>(mMoveImgs[0]);
    const Rows<const int16_t> diff = rowsOf<int16_t>(mDiffImgs[0]);

    // Row l holds what the levels above l offer for the current row; the last row stays 0.
    const int width = roundUp(motions.width(), 1 << kLevelNum);
    // An odd width needs the rounding: passDown writes pairs, so 51 values of level 1 fill 102
    // places for a map 101 wide.
    std::vector<float> block(kLevelNum * width);
    const Rows<float> standIns(block.data(), width, kLevelNum);

    for (int y = 0; y < motions.height(); ++y) {
        for (int level = kLevelNum - 1; level > 0; --level) {
            if (y % (1 << level) == 0) {
                passDown(rowsOf<float>(mMoveImgs[level])[y >> level], level, standIns.row(level),
                         standIns.row(level - 1));
            }
        }
        repairRow(motions[y], diff.row(y), standIns.row(0));
    }
}

}  // namespace zarn
