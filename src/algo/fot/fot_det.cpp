/*
 * Finds the landmarks of each face in an NV12 or NV21 frame, from coarse to fine. process measures
 * the rolls of the faces and settles one rotation for the call; procFace then takes each usable
 * face through a 41-point network, a 103-point network, the scoring and the refiners of single
 * parts. The face's ZARNObjPts travels through these stages and carries the points from one to the
 * next. A face is marked valid only if its overall score convinces, so results can have gaps.
 */
#include "algo/fot/fot_det.h"

#include <cmath>
#include <vector>

#include "algo/base/dump.h"
#include "algo/base/img_ops.h"
#include "algo/base/net_contract.h"
#include "algo/base/tensor.h"
#include "algo/fot/fot_common.h"
#include "algo/fot/fot_models.h"
#include "algo/mod/mod_angles.h"
#include "base/numeric.h"
#include "image/draw.h"
#include "qel/property.h"

namespace zarn {
namespace {

/// The output of the 103-point networks that holds each point's doubt, from 0 to 1.
constexpr int kDoubtOutput = 1;

/// A stage that refines one part, or the left and the right one of a kind.
struct Refinement {
    // Points to a member and not to a value, so the table can be constant while refineParts reads
    // the switch from the current configuration.
    int32_t FotConfig::*isOn;
    FotConfig::Model model;
    PartId firstPart;
    // Included in the run. refineParts counts from firstPart up to it, so the left and right part
    // of a kind need consecutive ids.
    PartId lastPart;
    const char* name;
    const char* drawing;
};

// The order matters, as each stage starts from the points the earlier ones left. An eyebrow's part
// also contains the points of its eye, so the eye stage has to come after it. The hairline is last
// and the one stage that works with the larger number of points.
constexpr Refinement kRefinements[] = {
    {&FotConfig::EnRefineEyeBrow, FotConfig::kRefineEyeBrow, kPartLeftEyeBrow, kPartRightEyeBrow,
     "refine_eyebrow", "refine103_eyebrow"},
    {&FotConfig::EnRefineEye, FotConfig::kRefineEye, kPartLeftEye, kPartRightEye, "refine_eye",
     "refine103_eyebrow_eye"},
    {&FotConfig::EnRefineNose, FotConfig::kRefineNose, kPartNose, kPartNose, "refine_nose",
     "refine103_eyebrow_eye_nose"},
    {&FotConfig::EnRefineLip, FotConfig::kRefineLip, kPartLip, kPartLip, "refine_lip",
     "refine103_eyebrow_eye_nose_lip"},
    {&FotConfig::EnHairlineCalva, FotConfig::kHairline, kPartHair4, kPartHair4, "hairline",
     "refine103_eyebrow_eye_nose_lip_hair"},
};

int expectHeatmaps(const Net& net, int ptsNum) {
    return expectBuffers(net, {{.types = kFloat, .channels = 3, .square = true}},
                         {{.types = kFloat, .channels = atLeast(ptsNum), .square = true}});
}

int checkModels(std::span<const Net> nets) {
    ZARN_RETURN_IF_ERROR(expectHeatmaps(nets[FotConfig::kCoarse41], kCoarsePtsNum));
    for (const FotConfig::Model model : {FotConfig::kCoarse103Big, FotConfig::kCoarse103Small}) {
        ZARN_RETURN_IF_ERROR(expectHeatmaps(nets[model], kFacePtsNum));
        // Its size is getPtsScore's to judge.
        ZARN_RETURN_IF_ERROR(expectOutput(nets[model], kDoubtOutput, {.types = kFloat}));
    }
    for (const Refinement& stage : kRefinements) {
        ZARN_RETURN_IF_ERROR(
            expectHeatmaps(nets[stage.model], getFeatureWarpDes(stage.firstPart)->ptsNum()));
    }
    return HBXResultSuccess;
}

/// Without a device rotation, the first face with a roll says which way is up.
int rotationOfCall(int devRotation, std::span<const int32_t> rolls) {
    const auto roll = std::ranges::find_if(rolls, [](int32_t r) { return r != kUnmeasuredRoll; });
    return devRotation == kNoRotation && roll != rolls.end() ? orientationOfRoll(*roll, kNoRotation)
                                                             : devRotation;
}

int getPtsScore(const qel::POKTBuff& output, float* scores, int ptsNum) {
    const int oSize = elementCount(output);
    ZARN_CHECK(oSize >= ptsNum, HBXResultNotReady);
    // A doubt of 0.2 becomes a score of 0.8. NaN must not get through: it would spoil the sums in
    // partScore, and lipScore would not count it as unsure.
    std::ranges::transform(elementsOf<float>(output).first(ptsNum), scores,
                           [](float doubt) { return std::isfinite(doubt) ? 1 - doubt : 0; });
    return HBXResultSuccess;
}

// The first score covers the 103 points together. A face with none of them inside the image has
// 0.05 there and is turned down.
bool isConvincing(const ZARNObjPts& face) {
    constexpr double kLeastScore = 0.1;
    constexpr double kTolerance = 1e-5;
    return face.partScores[0] - kLeastScore >= kTolerance;
}

int dumpWithPoints(const VImage& srcImg, std::span<const VPointF> points, const std::string& name) {
    constexpr uint32_t kGreen = 0x00FF00;
    constexpr int kRadius = 3;
    // The dots go onto a copy, since later stages still read the frame itself.
    Image picture;
    ZARN_RETURN_IF_ERROR(picture.create(srcImg.size(), kVIFormatB8G8R8));
    ZARN_STEP("convert", ImgOps::convert(picture, srcImg, 0));
    for (const auto [x, y] : points) {
        const int pixel[2] = {saturate<int>(x + 0.5), saturate<int>(y + 0.5)};
        drawPoints(picture, &pixel, 1, kGreen, kRadius);
    }
    ZARN_DUMP(name, picture);
    return HBXResultSuccess;
}

/// Dumps the frame with the points found so far, where the property asks for it.
void drawPts(const VImage& srcImg, const ZARNObjPts& face, const char* name, int faceIdx) {
    if (dumpsOn() && qel::getIntProperty("vendor.olmu.zarn.fot_draw", 0) == 1) {
        // The result is dropped, so a failed drawing does not fail the detection.
        dumpWithPoints(srcImg, {face.points, face.pntNum}, name + numbered("_fid_", faceIdx));
    }
}

}  // namespace

int Fot::init() {
    ZARN_CHECK(mFaceRoll.init() == HBXResultSuccess, HBXResultNotReady);
    const int code = loadNets();
    if (code != HBXResultSuccess) {
        // Gives back the nets loaded before the failure, and the face roll with them. The caller
        // gets the code of the failure, not that of the clean-up.
        deinit();
    }
    return code;
}

int Fot::loadNets() {
    for (int i = 0; i < FotConfig::kModelNum; ++i) {
        if (mCfg->models[i].isValid) {
            ZARN_RETURN_IF_ERROR(mNet[i].load(mCfg->models[i]));
        }
    }
    // A net that has its configured model keeps it.
    ZARN_RETURN_IF_ERROR(mNet[FotConfig::kRefineEye].load(fotRefineEyes()));
    // These three must come after the loop above: the first model a net gets is the one it keeps,
    // so loading them earlier would shut out the configured ones.
    ZARN_RETURN_IF_ERROR(mNet[FotConfig::kRefineEyeBrow].load(fotRefineEyeBrows()));
    ZARN_RETURN_IF_ERROR(mNet[FotConfig::kRefineNose].load(fotRefineNose()));
    return checkModels(mNet);
}

int Fot::deinit() {
    for (Net& net : mNet) {
        net.unload();
    }
    mCoarseRgb.release();
    return mFaceRoll.deinit();
}

PtsInfo Fot::getResInfo() const {
    // Follows the configuration alone. A request without the hairline still gets the larger count.
    return {mCfg->EnHairlineCalva ? kFaceAndHairPtsNum : kFacePtsNum, kPartScoreNum};
}

int Fot::process(FotProcParam& param) {
    ZARN_CHECK(param.faceNum > 0 && param.faceBoxes, HBXResultInvalidParam);
    const VImage srcImg = VImage::fromApiImage(param.image);
    ZARN_REQUIRE(isNV(srcImg.format), HBXResultUnsupported,
                 "landmarks need an NV12 or NV21 image, not format %d", srcImg.format);

    // Filled in advance, so a face that gets no roll can be told apart and is skipped below.
    std::vector<int32_t> rolls(param.faceNum, kUnmeasuredRoll);
    FaceRollProcParam rollParam{kNoRotation, param.image, param.faceNum, param.faceBoxes,
                                rolls.data()};
    ZARN_STEP("mFaceRoll.process", mFaceRoll.process(rollParam));
    const int rotation = rotationOfCall(param.devRotation, rolls);

    for (int i = 0; i < param.faceNum; ++i) {
        const VRect& box = param.faceBoxes[i];
        if (rolls[i] == kUnmeasuredRoll ||
            !isUsableFaceBox(box, srcImg.size(), rotation == 270 || rolls[i] == 270)) {
            ZARN_LOGW("faceBox seems invalid! faceBox_ltrb %-4d %-4d %-4d %-4d", box.left, box.top,
                      box.right, box.bottom);
            continue;
        }
        // Results keep the index of their box. If the second of three faces is skipped, faceNum
        // grows by 2 and the results lie at 0 and 2, so a reader has to go by isValid and not by
        // faceNum.
        ZARNObjPts& face = param.ptsData->keyPoints[i];
        const int code = procFace(srcImg, face, box, rolls[i], rotation, i, param.faceNum == 1,
                                  param.enHairline != 0);
        // An error ends the whole call, and faces finished before it stay marked valid. A merely
        // doubtful face is just passed over.
        ZARN_REQUIRE(code == HBXResultSuccess, code, "proc face[%d] failed! ret %d", i, code);
        if (!isConvincing(face)) {
            ZARN_LOGW("pass by allConfi avg %f ", face.partScores[0]);
            continue;
        }
        face.isValid = 1;
        param.ptsData->isValid = 1;
        // Counts on from the value that came in, so the caller has to start it at 0.
        ++param.ptsData->faceNum;
    }
    return HBXResultSuccess;
}

int Fot::procFace(const VImage& srcImg, ZARNObjPts& facePose, const VRect& faceBox, int faceRoll,
                  int devRotation, int faceIdx, bool single, bool enHairline) {
    const VRect cropBox = calcCropBox(faceBox, srcImg.size());
    ZARN_LOGD("cropBox_ltrb %d %d %d %d", cropBox.left, cropBox.top, cropBox.right, cropBox.bottom);
    ZARN_STEP("coraseDetect", coraseDetect(mNet[FotConfig::kCoarse41], srcImg, cropBox, devRotation,
                                           facePose, kCoarsePtsNum));
    drawPts(srcImg, facePose, "corase41", faceIdx);

    // A single face can afford the larger network.
    Net& net103 = mNet[single ? FotConfig::kCoarse103Big : FotConfig::kCoarse103Small];
    // Works from the 41 points that the coarse stage left in facePose.
    ZARN_TIMED_STEP("refine_103",
                    refineDetect(net103, kPartTotal103, srcImg, facePose, kFacePtsNum));
    drawPts(srcImg, facePose, "refine103", faceIdx);

    if (single && !judgePointMixByFaceOrt(facePose.points, faceRoll, devRotation)) {
        ZARN_LOGW("bypass judgePointMixByFaceOrt faceRoll %d devRotation %d", faceRoll,
                  devRotation);
        return HBXResultSuccess;  // without scores, so the face stays invalid
    }

    // The doubts are still in the output buffers from the run above, so they must be read from the
    // same net and before it runs for the next face.
    ZARN_CHECK_AS(
        getPtsScore(net103.getOBuffs()[kDoubtOutput], facePose.scores, kFacePtsNum) ==
            HBXResultSuccess,
        HBXResultNotReady,
        "HBXResultSuccess == getPtsScore((mNet[net103Id].getOBuffs())[1], facePose.scores, 103)");
    // Comes after getPtsScore, whose scores it condenses, and before refineParts, so the part
    // scores rate the points of the 103-point network and not the refined ones.
    ZARN_CHECK(HBXResultSuccess == calcPartScore(facePose, srcImg), HBXResultNotReady);
    const float* s = facePose.partScores;
    ZARN_LOGD("outline score %dth: 0:%f 1:%f 2:%f 3:%f 4:%f 5:%f 6:%f 7:%f 8:%f 9:%f", faceIdx,
              s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9]);

    return refineParts(srcImg, facePose, faceIdx, enHairline);
}

int Fot::refineParts(const VImage& srcImg, ZARNObjPts& facePose, int faceIdx, bool enHairline) {
    for (const Refinement& stage : kRefinements) {
        const bool isHairline = stage.model == FotConfig::kHairline;
        // The hairline needs the consent of both the configuration and the request; the other
        // parts depend on the configuration alone.
        if (!(mCfg->*stage.isOn) || (isHairline && !enHairline)) {
            continue;
        }
        const int pntNum = isHairline ? kFaceAndHairPtsNum : kFacePtsNum;
        for (int part = stage.firstPart; part <= stage.lastPart; ++part) {
            ZARN_TIMED_STEP(stage.name,
                            refineDetect(mNet[stage.model], part, srcImg, facePose, pntNum));
        }
        // Drawn once per stage, after both sides of a pair.
        drawPts(srcImg, facePose, stage.drawing, faceIdx);
    }
    return HBXResultSuccess;
}

}  // namespace zarn
