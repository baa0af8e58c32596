#pragma once

#include <mutex>
#include <optional>

#include "algo/base/algo.h"
#include "algo/mov/alignment.h"
#include "algo/mov/brightness.h"
#include "algo/mov/local_motion.h"
#include "algo/mov/motion_predictor.h"
#include "algo/mov/motion_pyramid.h"

namespace zarn {

struct MovFrame {
    VImageF srcImg;
    int64_t timestamp;  ///< nanoseconds
    float adrcGain;
    int32_t attentArea[4];  ///< left, top, right, bottom of the subject
};

struct MovProcParam {
    MovFrame master;  ///< the earlier frame
    MovFrame deputy;
    float uiZoomRatio;
    int32_t devRotation;
    int32_t originImgSize[2];
    float prevDeltaEvSafe;
    int32_t seamlessMode;
    uint32_t reserved;
    ZARNTagData* tagData;
};

/// Tells whether something in the scene moved between two frames. It first takes out what the
/// camera did, its change of exposure and its own motion, and then grades what still differs.
/// It needs no network. Calls from several threads take turns.
class EstMotion final : public AlgoBase<MovProcParam> {
public:
    explicit EstMotion(const MovConfig* cfg) : mCfg(cfg) {}

    /// Returns 0, 5, or 18 for a configuration without a grid.
    int init() override;
    int deinit() override;
    /// Writes one tag, whose value is 1 for motion and else 0.
    int process(MovProcParam& param) override;

    /// The figures behind the last tag.
    const MotionResult& result() const { return motionResult; }

private:
    int createImages();
    int createGrid();
    int aligning(const MovFrame& deputy);
    int metering(const MovFrame& deputy, float uiZoomRatio);
    void saveObjects(const AttentionList& objects);

    const MovConfig* mCfg;
    std::mutex mMutex;

    VSize mSrcSize;    ///< of the master frame
    VSize mScaleSize;  ///< the working size

    // The two frames at the working size.
    Image mMasterGray;
    Image mDeputyGray;
    Brightness mMasterBright;
    Brightness mDeputyBright;
    int64_t mMasterTimestamp = 0;
    int64_t mDeputyTimestamp = 0;

    std::optional<FeatureAligner> mAligner;  ///< there while the estimator is loaded
    Homography mHomography{};                ///< from the master to the deputy
    Image curImg;                            ///< the deputy, and
    Image preImg;                            ///< the master moved onto it, equally bright
    int64_t timeGap = 0;                     ///< nanoseconds from the master to the deputy

    MotionPyramid mPyramid;
    AttentionList mObjects;  ///< of the master frame
    Block<uint8_t> bodyMask;
    Block<MotionVector> mMvData;
    MotionPredictor mPredictor;
    MotionResult motionResult;
    HdrResult hdrResult;
};

}  // namespace zarn
