/*
 * Measures what moves between two frames apart from the camera's own motion, and turns it into a
 * level and a tag. init builds the images, the grid and the aligner. process then runs aligning,
 * which leaves the deputy in curImg and the warped master in preImg, and metering, which measures
 * the flow between these two; mHomography and timeGap also pass from the first to the second.
 * init, deinit and process take the same mutex, so no buffer is released during a run.
 */
#include "algo/mov/est_motion.h"

#include "algo/base/records.h"
#include "algo/mov/debug_picture.h"
#include "algo/mov/frame_motion.h"
#include "algo/mov/motion_level.h"

namespace zarn {
namespace {

constexpr VSize kFullWorkingSize{640, 480};

VSize divided(VSize size, int divisor) {
    return {size.width / divisor, size.height / divisor};
}

/// Saturates, since time stamps are whatever the host says.
int64_t timeBetween(int64_t from, int64_t to) {
    int64_t gap = 0;
    if (__builtin_sub_overflow(to, from, &gap)) {
        // The difference can overflow, for example from -1 to INT64_MAX; the sign of the true gap
        // then picks the end of the range.
        return to > from ? INT64_MAX : INT64_MIN;
    }
    return gap;
}

void writeTag(bool hasMoved, ZARNTagData& tagData) {
    tagData.tags[0] = makeTag(0, hasMoved, 1.0f);
    tagData.tagNum = 1;
    tagData.isValid = 1;
}

}  // namespace

int EstMotion::init() {
    const std::lock_guard lock(mMutex);
    // An empty grid is refused here, because Block::create returns false for a count of 0, which
    // would be reported as lack of memory.
    ZARN_REQUIRE(mCfg->horRegionNum > 0 && mCfg->verRegionNum > 0, HBXResultConfigError,
                 "MovOpticalFlow has no BlockWeight element, which gives the grid of regions!");
    mPredictor = {};
    mScaleSize = divided(kFullWorkingSize, mCfg->downscale);
    ZARN_LOGD("mScaleW %d mScaleH %d", mScaleSize.width, mScaleSize.height);

    ZARN_RETURN_IF_ERROR(createImages());
    ZARN_RETURN_IF_ERROR(createGrid());
    // Comes last because process takes mAligner as the sign that loading is complete.
    mAligner.emplace(mScaleSize, mCfg->downscaleLK);
    return HBXResultSuccess;
}

int EstMotion::createImages() {
    for (Image* image : {&curImg, &preImg, &mDeputyGray, &mMasterGray}) {
        ZARN_RETURN_IF_ERROR(image->create(mScaleSize, kVIFormatGray));
    }
    return mPyramid.create(divided(mScaleSize, mCfg->downscaleBF));
}

int EstMotion::createGrid() {
    const int regionNum = mCfg->horRegionNum * mCfg->verRegionNum;
    ZARN_REQUIRE(bodyMask.create(regionNum), HBXResultNoMemory, "create bodyMask failed!");
    ZARN_REQUIRE(mMvData.create(regionNum), HBXResultNoMemory, "malloc memory failed!");
    std::ranges::fill(bodyMask.items(), 0);
    std::ranges::fill(mMvData.items(), MotionVector{});
    // localMV borrows the memory of mMvData, so it must be set again whenever that block is
    // remade.
    motionResult.localMV = {mCfg->horRegionNum, mCfg->verRegionNum, mMvData.items().data()};
    return HBXResultSuccess;
}

int EstMotion::deinit() {
    const std::lock_guard lock(mMutex);
    mAligner.reset();
    // Dropped before the block it points into is freed.
    motionResult.localMV = {};
    mMvData.release();
    bodyMask.release();
    for (Image* image : {&curImg, &preImg, &mDeputyGray, &mMasterGray}) {
        image->release();
    }
    mPyramid = {};
    return HBXResultSuccess;
}

int EstMotion::process(MovProcParam& param) {
    const std::lock_guard lock(mMutex);
    ZARN_REQUIRE(mAligner, HBXResultNotReady, "EstMotion is not loaded!");

    const VImage master = VImage::fromApiImage(param.master.srcImg);
    mSrcSize = master.size();
    ZARN_TIMED_STEP("convertAndResize", MMImgOps::convertAndResize(master, mMasterGray));
    ZARN_TIMED_STEP("calcHistAndBright", MMImgOps::calcHistAndBright(
                                             mMasterGray, mMasterBright.hist, mMasterBright.sum));
    // The master's subject stands for the frame before until saveObjects replaces it at the end of
    // metering.
    mObjects = AttentionList::of(param.master.attentArea, mSrcSize);
    mMasterTimestamp = param.master.timestamp;

    ZARN_TIMED_STEP("aligning", aligning(param.deputy));
    ZARN_TIMED_STEP("metering", metering(param.deputy, param.uiZoomRatio));

    logResult(motionResult, hdrResult);
    writeTag(motionResult.levelResult > 0, *param.tagData);
    return HBXResultSuccess;
}

int EstMotion::aligning(const MovFrame& deputy) {
    const qel::ScopeTrace trace("aligning");
    mDeputyTimestamp = deputy.timestamp;
    ZARN_TIMED_STEP("convertAndResize",
                    MMImgOps::convertAndResize(VImage::fromApiImage(deputy.srcImg), mDeputyGray));
    // Normalizing may change curImg, while mDeputyGray keeps the plain pixels for its later role
    // as master.
    copyRows(rowsOf(mDeputyGray), rowsOf(curImg));

    ZARN_TIMED_STEP("normalizeBrightness",
                    normalizeBrightness(*mCfg, mMasterGray, mMasterBright, curImg, mDeputyBright));
    ZARN_TIMED_STEP("getPreImgFeature", mAligner->getPreImgFeature(mMasterGray));
    ZARN_TIMED_STEP("useLKOpticalFlow", mAligner->useLKOpticalFlow(curImg, mMasterGray));
    ZARN_TIMED_STEP("getLKHomograpgy", mAligner->getLKHomograpgy(mHomography));
    ZARN_TIMED_STEP("warp", warp(mMasterGray, preImg, mHomography));

    // Has to be taken before the master's time stamp is overwritten below.
    timeGap = timeBetween(mMasterTimestamp, mDeputyTimestamp);
    // The deputy is now the frame before.
    std::swap(mMasterGray, mDeputyGray);
    mMasterBright = mDeputyBright;
    mMasterTimestamp = mDeputyTimestamp;
    ZARN_LOGV("timeGap %lld", static_cast<long long>(timeGap));
    logHomography(mHomography);
    return HBXResultSuccess;
}

int EstMotion::metering(const MovFrame& deputy, float uiZoomRatio) {
    const qel::ScopeTrace trace("metering");
    ZARN_LOGV("curImg %s", imageToString(curImg).c_str());
    ZARN_LOGV("preImg %s", imageToString(preImg).c_str());

    const MovConfig& cfg = *mCfg;
    const VImage frame = VImage::fromApiImage(deputy.srcImg);
    const AttentionList objects = AttentionList::of(deputy.attentArea, frame.size());

    ZARN_TIMED_STEP("boundedFlowFilled", mPyramid.boundedFlowFilled(curImg, preImg, cfg));
    // From here on each step works on motionResult as the earlier ones left it, so their order
    // matters: the predictor, for one, gets the motion after the time gap has been applied.
    ZARN_TIMED_STEP("getLocalMv",
                    getLocalMv(cfg, mPyramid.motionMap(), {mSrcSize, objects, mObjects},
                               motionResult.localMV, bodyMask.items()));
    ZARN_TIMED_STEP("getTotalMv", getTotalMv(cfg, motionResult));
    ZARN_TIMED_STEP("homograpgyMotion",
                    homograpgyMotion(mHomography, mScaleSize, cfg.downscale, motionResult));
    ZARN_TIMED_STEP("getNormMvByFrameTime", getNormMvByFrameTime(timeGap, motionResult));
    ZARN_TIMED_STEP("predictMotion", mPredictor.predictMotion(cfg, motionResult));
    ZARN_TIMED_STEP("getMotionLevel", getMotionLevel(cfg, bodyMask.items(), objects.objNum,
                                                     uiZoomRatio, motionResult));

    // Both boxes are looked up by the deputy's target id. AttentionList::of gives its one object
    // id 0 and leaves targetId at 0, so this finds the subject of each frame, or a box of all 0 if
    // there is none.
    dumpMotionResult(frame, mPyramid.motionMap(), objects.bodyRectOf(objects.targetId),
                     mObjects.bodyRectOf(objects.targetId), motionResult,
                     cfg.weightData.empty() ? nullptr : cfg.weightData.data());
    // Comes after the picture, which still needs the boxes of the frame before.
    saveObjects(objects);
    return HBXResultSuccess;
}

void EstMotion::saveObjects(const AttentionList& objects) {
    // The count is capped at the array's length: 12 objects would be stored as 10.
    mObjects.objNum = std::min(objects.objNum, AttentionList::kMaxObjNum);
    std::copy_n(objects.attention, mObjects.objNum, mObjects.attention);
}

}  // namespace zarn
