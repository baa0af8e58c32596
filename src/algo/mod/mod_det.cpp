/*
 * Finds objects in an image in two stages: a detector proposes boxes, then smaller networks verify
 * them. init has to succeed before process. process empties mBoxList, lets one detector fill it
 * through detect, which also reduces the candidates to a list, then hands that list to verifyObj
 * and writes the result. For faces, a known rotation allows the one-angle networks and an unknown
 * one needs the four-angle ones. mBoxList, mLetterbox and the networks' buffers are reused from
 * call to call, so calls on one Mod must not overlap.
 */
#include "algo/mod/mod_det.h"

#include "algo/base/net_contract.h"
#include "algo/base/tensor.h"
#include "algo/mod/compiled_models.h"
#include "algo/mod/mod_decode.h"
#include "algo/mod/mod_face_roll.h"
#include "algo/mod/mod_input.h"
#include "algo/mod/mod_verify.h"

namespace zarn {

ZARN_EMBEDDED(FaceVerify1AnglePrototypes);
ZARN_EMBEDDED(FaceVerify4AnglePrototypes);

namespace {

constexpr float kThreshold = 0.5f;

// A head, and a body even more, has to be convincing when no face vouches for it.
constexpr float kHeadRejectBonus = 1.48f;
constexpr float kBodyRejectBonus = 7.0f;

// Whole floats only: leftover bytes are cut off, and loadFaceVerifier compares the resulting count
// with the rule.
std::span<const float> asFloats(std::span<const uint8_t> file) {
    return {reinterpret_cast<const float*>(file.data()), file.size() / sizeof(float)};
}

EmbeddingRule face1AngleRule() {
    // The embedding takes values 1024 to 1279 of the output, so loadFaceVerifier asks for at least
    // 1280 values, and for prototypes of 2 * 256 = 512 floats.
    return {.first = 1024,
            .size = 256,
            .acceptBonus = 0,
            .prototypes = asFloats(FaceVerify1AnglePrototypesData())};
}

EmbeddingRule face4AngleRule() {
    return {.first = 512,
            .size = 128,
            .acceptBonus = 0.5f,
            .prototypes = asFloats(FaceVerify4AnglePrototypesData())};
}

template <typename Model>
int loadDetector(Net& net, const Model& model, int (*check)(const Net&)) {
    // A detector that fails the check is still loaded on return; init clears it through deinit.
    ZARN_RETURN_IF_ERROR(net.load(model));
    return check(net);
}

int loadFaceVerifier(Net& net, const ModelDesc& model, const EmbeddingRule& rule) {
    ZARN_RETURN_IF_ERROR(loadInt8Model(net, model, {rule.first + rule.size}));
    ZARN_EXPECT_MODEL(net, std::ssize(rule.prototypes) == 2 * rule.size,
                      "%sPrototypes.bin holds %zu floats, needs two vectors of %d", net.name(),
                      rule.prototypes.size(), rule.size);
    return HBXResultSuccess;
}

int reportLoad(const char* netName, int ret) {
    ZARN_REQUIRE(ret == HBXResultSuccess, ret, "%s.load failed!", netName);
    return HBXResultSuccess;
}

int forward(Net& net, const char* netName) {
    const int ret = net.forward();
    ZARN_REQUIRE(ret == HBXResultSuccess, ret, "%s.forward failed! ret %d", netName, ret);
    return HBXResultSuccess;
}

int runVerifier(Net& net, const char* netName, const DetObj& object, const VImage& src,
                int rotation) {
    // A failed crop returns before forward, so the network does not score the input left by an
    // earlier object.
    ZARN_STEP("convert", cropForVerify(net.getIBuffs()[0], src, rotation, object.box, object.type));
    return forward(net, netName);
}

int knownRotationOrNone(int degrees) {
    // A value other than 0 that isTurn rejects counts as unknown, not as an error.
    return degrees == 0 || isTurn(degrees) ? degrees : kNoRotation;
}

}  // namespace

int Mod::init() {
    ZARN_RETURN_IF_ERROR(mBoxList.allocate());
    const int ret = loadNets();
    // loadNets stops at the first failure, when earlier networks may already be loaded. deinit
    // releases them, so that no half-ready module remains.
    if (ret != HBXResultSuccess) {
        deinit();
    }
    return ret;
}

int Mod::loadNets() {
    // The one model that the configuration may leave out. Without it mFaceDetect1Angle stays
    // unloaded, and process turns to the four-angle detector even for a known rotation.
    if (mCfg->model.isValid) {
        ZARN_RETURN_IF_ERROR(reportLoad(
            "mFaceDetect1Angle", loadDetector(mFaceDetect1Angle, mCfg->model, check1AngleModel)));
    }
    ZARN_RETURN_IF_ERROR(reportLoad(
        "mFaceDetect4Angle", loadDetector(mFaceDetect4Angle, FaceDet4Angle(), check4AngleModel)));
    ZARN_RETURN_IF_ERROR(
        reportLoad("mFaceVerify1Angle",
                   loadFaceVerifier(mFaceVerify1Angle, FaceVerify1Angle(), face1AngleRule())));
    ZARN_RETURN_IF_ERROR(
        reportLoad("mFaceVerify4Angle",
                   loadFaceVerifier(mFaceVerify4Angle, FaceVerify4Angle(), face4AngleRule())));
    ZARN_RETURN_IF_ERROR(
        reportLoad("mHeadVerify4Angle", loadInt8Model(mHeadVerify4Angle, HeadVerify4Angle(), {2})));
    return reportLoad("mBodyVerify4Angle",
                      loadInt8Model(mBodyVerify4Angle, BodyVerify4Angle(), {2}));
}

int Mod::deinit() {
    mBoxList = {};
    mLetterbox.release();
    // This also runs after a partial loadNets, so unload has to accept networks that never loaded.
    for (Net* net : {&mFaceDetect1Angle, &mFaceDetect4Angle, &mFaceVerify1Angle, &mFaceVerify4Angle,
                     &mHeadVerify4Angle, &mBodyVerify4Angle}) {
        net->unload();
    }
    return HBXResultSuccess;
}

int Mod::process(ModProcParam& param) {
    const VImage src = VImage::fromApiImage(param.image);
    ZARN_REQUIRE(mBoxList.boxes, HBXResultNoMemory, "mBoxList.boxes is nullptr!");
    // The decoders only append, so without this reset the last frame's candidates would mix with
    // the new ones and use up the room.
    mBoxList.num = 0;

    const int rotation = knownRotationOrNone(param.devRotation);
    DetObjList list;
    ZARN_STEP("detect", rotation != kNoRotation && mFaceDetect1Angle.isLoaded()
                            ? detect1Angle(list, src, rotation, kThreshold)
                            : detect4Angle(list, src, rotation, kThreshold));
    // Returns nothing, so a verifier that fails does not fail the call. The result is written only
    // once detection has succeeded.
    verifyObj(list, src, rotation, kThreshold);
    writeObjects(*param.objRes, list, src.size());
    return HBXResultSuccess;
}

int Mod::detect1Angle(DetObjList& list, const VImage& src, int rotation, float threshold) {
    return detect({mFaceDetect1Angle, "mFaceDetect1Angle", decode1Angle}, list, src, rotation,
                  threshold);
}

int Mod::detect4Angle(DetObjList& list, const VImage& src, int rotation, float threshold) {
    return detect({mFaceDetect4Angle, "mFaceDetect4Angle", decode4Angle}, list, src, rotation,
                  threshold);
}

int Mod::detect(const Detector& detector, DetObjList& list, const VImage& src, int rotation,
                float threshold) {
    const qel::POKTBuff& input = detector.net.getIBuffs()[0];
    ZARN_STEP("convert", letterbox(input, src, rotation, mLetterbox));
    ZARN_RETURN_IF_ERROR(forward(detector.net, detector.name));
    ZARN_RETURN_IF_ERROR(detector.decode(mBoxList, detector.net.getOBuffs(), threshold));
    // The candidates lie in the letterboxed and turned frame, so this step needs the network's
    // size, the source's size and the rotation to bring them back to the source.
    list = nmsAndOutput(mBoxList.candidates(), sizeOf(input), src.size(), rotation);
    return HBXResultSuccess;
}

void Mod::verifyObj(DetObjList& list, const VImage& src, int rotation, float threshold) {
    runCascade(list, threshold, [&](float& score, const DetObj& object) {
        // The face verifier follows the rotation alone, not the detector that ran: with a known
        // rotation and no one-angle detector, faces found by the four-angle detector still go to
        // verifyFace1Angle.
        switch (object.type) {
            case kZARNObjHead: return verifyHead(score, object, src, rotation);
            case kZARNObjBody: return verifyBody(score, object, src, rotation);
            default:
                return rotation == kNoRotation ? verifyFace4Angle(score, object, src, rotation)
                                               : verifyFace1Angle(score, object, src, rotation);
        }
    });
}

int Mod::verifyFace1Angle(float& score, const DetObj& object, const VImage& src, int rotation) {
    ZARN_RETURN_IF_ERROR(
        runVerifier(mFaceVerify1Angle, "mFaceVerify1Angle", object, src, rotation));
    // The same rule as at loading, whose size check covers the values read here. If the run above
    // fails, score keeps the value it came with.
    score = scoreEmbedding(mFaceVerify1Angle.getOBuffs()[0], face1AngleRule());
    return HBXResultSuccess;
}

int Mod::verifyFace4Angle(float& score, const DetObj& object, const VImage& src, int rotation) {
    ZARN_RETURN_IF_ERROR(
        runVerifier(mFaceVerify4Angle, "mFaceVerify4Angle", object, src, rotation));
    score = scoreEmbedding(mFaceVerify4Angle.getOBuffs()[0], face4AngleRule());
    return HBXResultSuccess;
}

int Mod::verifyHead(float& score, const DetObj& object, const VImage& src, int rotation) {
    ZARN_RETURN_IF_ERROR(
        runVerifier(mHeadVerify4Angle, "mHeadVerify4Angle", object, src, rotation));
    // loadNets asked this model for at least two values, which is the pair of logits scored here.
    score = scoreLogits(mHeadVerify4Angle.getOBuffs()[0], kHeadRejectBonus);
    return HBXResultSuccess;
}

int Mod::verifyBody(float& score, const DetObj& object, const VImage& src, int rotation) {
    ZARN_RETURN_IF_ERROR(
        runVerifier(mBodyVerify4Angle, "mBodyVerify4Angle", object, src, rotation));
    score = scoreLogits(mBodyVerify4Angle.getOBuffs()[0], kBodyRejectBonus);
    return HBXResultSuccess;
}

}  // namespace zarn
