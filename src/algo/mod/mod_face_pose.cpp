/*
 * Measures the pose of each given face and locates its mask. process first lets the owned FaceRoll
 * measure all the rolls, then sends each face with a known roll to proc, which crops it, runs
 * mPoseMask and fills the pose and mask entries of the same index. A face that fails is logged and
 * does not stop the others or change the result of the call.
 */
#include "algo/mod/mod_face_pose.h"

#include <cmath>

#include "algo/base/net_algo.h"
#include "algo/base/records.h"
#include "algo/mod/compiled_models.h"
#include "algo/mod/mod_angles.h"
#include "algo/mod/mod_input.h"

namespace zarn {
namespace {

constexpr float kMaskThreshold = 0.5f;

}  // namespace

int FacePose::init() {
    int ret = loadInt8Model(mPoseMask, FacePoseMask(), {3, 1, 1, 1, 1, 2});
    ZARN_REQUIRE(ret == HBXResultSuccess, ret, "mPoseMask.load! ret %d", ret);
    ret = mFaceRoll.init();
    if (ret != HBXResultSuccess) {
        // Without this, an init that fails halfway would leave the mask network loaded.
        mPoseMask.unload();
    }
    return ret;
}

int FacePose::deinit() {
    mPoseMask.unload();
    return mFaceRoll.deinit();
}

int FacePose::process(FacePoseProcParam& param) {
    ZARN_REQUIRE_LOADED(mPoseMask);
    std::vector<int32_t> rolls(param.faceNum, kUnmeasuredRoll);
    FaceRollProcParam rollParam{.devRotation = param.rotation,
                                .image = param.image,
                                .faceNum = param.faceNum,
                                .faceBoxes = param.faceBoxes,
                                .rolls = rolls.data()};
    ZARN_STEP("faceRoll.process", mFaceRoll.process(rollParam));

    ZARN_LOGD("faceNum %d devRotation %d", param.faceNum, param.rotation);
    for (int i = 0; i < param.faceNum; ++i) {
        ZARNFacePose& pose = param.poseData->facePoses[i];
        ZARNObj& mask = param.maskData->objs[i];
        if (rolls[i] != kUnmeasuredRoll) {
            const int ret = proc(pose, mask, param.faceBoxes[i], param.image, rolls[i]);
            if (ret != HBXResultSuccess) {
                ZARN_LOGW("proc failed! ret %d", ret);
            }
            // The roll is known by now, so it is stored even if proc failed; pose.isValid is set
            // by proc alone.
            pose.roll = rolls[i];
        }
        param.poseData->isValid = 1;
        param.maskData->isValid = 1;
        ZARN_LOGD("poses[%d] isValid %d roll %d yaw %d pitch %d mask isValid %d ltrb %d %d %d %d",
                  i, pose.isValid, pose.roll, pose.yaw, pose.pitch, mask.isValid, mask.l, mask.t,
                  mask.r, mask.b);
    }
    param.poseData->faceNum = param.faceNum;
    param.maskData->objNum = param.faceNum;
    return HBXResultSuccess;
}

int FacePose::proc(ZARNFacePose& pose, ZARNObj& mask, const VRect& box, const VImageF& image,
                   int roll) {
    ZARN_STEP("prev", prev(mPoseMask.getIBuffs()[0], image, box));
    ZARN_STEP("mPoseMask.forward", mPoseMask.forward());
    const PoseReading reading = decodePose(mPoseMask.getOBuffs());
    // This comes before the first write, so a score that is no number leaves both entries as they
    // were.
    ZARN_CHECK(!std::isnan(reading.maskScore), HBXResultInvalidParam);

    pose.isValid = 1;
    pose.yaw = reading.yaw;
    pose.pitch = reading.pitch;
    mask.score = reading.maskScore;
    // A score of exactly 0.5 does not count. An invalid mask still gets its score, but its box is
    // not written.
    mask.isValid = reading.maskScore > kMaskThreshold;
    if (mask.isValid) {
        setBox(mask, maskBoxOf(box, roll, {image.width, image.height}));
        ZARN_LOGD("face mask ltrb %d %d %d %d", mask.l, mask.t, mask.r, mask.b);
    }
    return HBXResultSuccess;
}

int FacePose::prev(const qel::POKTBuff& input, const VImageF& image, const VRect& box) {
    // The crop is not turned, hence the 0; the roll enters only when proc maps the mask box.
    return cropFace(input, VImage::fromApiImage(image), 0, box,
                    {.log = "posemask", .dump = "pose_mask_net_in"});
}

}  // namespace zarn
