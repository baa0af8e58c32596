/*
 * Measures how far each face is turned, with one of two networks. A known device rotation turns
 * the crop and goes into the decoding of mRoll1Angle's output; without one, mRoll4Angle has to
 * find the whole angle from the unaided crop. process handles the faces one by one, and a failure
 * costs only the face concerned.
 */
#include "algo/mod/mod_face_roll.h"

#include "algo/base/net_algo.h"
#include "algo/mod/compiled_models.h"
#include "algo/mod/mod_angles.h"
#include "algo/mod/mod_input.h"

namespace zarn {

int FaceRoll::init() {
    ZARN_STEP("mRoll1Angle.load", loadInt8Model(mRoll1Angle, FaceRoll1Angle(), {1}));
    const int ret = loadInt8Model(mRoll4Angle, FaceRoll4Angle(), {1, 1, 1, 1, 3, 3, 2});
    if (ret != HBXResultSuccess) {
        ZARN_LOGE("mRoll4Angle.load failed! ret %d", ret);
        // Keeps the two networks together: after init either both are loaded or neither is.
        mRoll1Angle.unload();
    }
    return ret;
}

int FaceRoll::deinit() {
    mRoll1Angle.unload();
    return mRoll4Angle.unload();
}

int FaceRoll::process(FaceRollProcParam& param) {
    ZARN_LOGD("faceNum %d devRotation %d", param.faceNum, param.devRotation);
    for (int i = 0; i < param.faceNum; ++i) {
        const int ret = proc(&param.rolls[i], param.faceBoxes[i], param.image, param.devRotation);
        if (ret != HBXResultSuccess) {
            ZARN_LOGW("proc failed! ret %d", ret);
        }
        ZARN_LOGD("poses[%d] roll %-3d", i, param.rolls[i]);
    }
    return HBXResultSuccess;
}

int FaceRoll::proc(int* roll, const VRect& box, const VImageF& image, int rotation) {
    // One check serves both branches, because init does not leave just one network loaded.
    ZARN_REQUIRE_LOADED(mRoll4Angle);
    if (rotation == kNoRotation) {
        // The rotation is still kNoRotation here, and cropFace hands this -1 on to
        // ImgOps::convert.
        ZARN_STEP("prev", prev(mRoll4Angle.getIBuffs()[0], image, box, rotation));
        ZARN_STEP("mRoll4Angle.forward", mRoll4Angle.forward());
        *roll = decodeRoll4Angle(mRoll4Angle.getOBuffs());
    } else {
        ZARN_STEP("prev", prev(mRoll1Angle.getIBuffs()[0], image, box, rotation));
        ZARN_STEP("mRoll1Angle.forward", mRoll1Angle.forward());
        *roll = decodeRoll1Angle(mRoll1Angle.getOBuffs()[0], rotation);
    }
    return HBXResultSuccess;
}

int FaceRoll::prev(const qel::POKTBuff& input, const VImageF& image, const VRect& box,
                   int rotation) {
    return cropFace(input, VImage::fromApiImage(image), rotation, box,
                    {.log = "faceroll", .dump = "face_roll_net_in"});
}

}  // namespace zarn
