#pragma once

#include "algo/mod/mod_config.h"
#include "algo/mod/mod_face_roll.h"

namespace zarn {

struct FacePoseProcParam {
    int32_t rotation = 0;
    VImageF image{};
    int32_t faceNum = 0;
    const VRect* faceBoxes = nullptr;
    ZARNObjPoseData* poseData = nullptr;  ///< with an entry for each face
    ZARNObjData* maskData = nullptr;      ///< with an entry for each face
};

/// Roll, yaw and pitch of the caller's faces, and the box of each face mask.
class FacePose : public AlgoBase<FacePoseProcParam> {
public:
    explicit FacePose(const FacePoseConfig* /*cfg*/) {}

    int init() override;
    int deinit() override;
    int process(FacePoseProcParam& param) override;

private:
    int proc(ZARNFacePose& pose, ZARNObj& mask, const VRect& box, const VImageF& image, int roll);
    static int prev(const qel::POKTBuff& input, const VImageF& image, const VRect& box);

    FaceRoll mFaceRoll;
    Net mPoseMask;
};

}  // namespace zarn
