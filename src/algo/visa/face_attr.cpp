#include "algo/visa/face_attr.h"

#include "algo/base/dump.h"
#include "algo/base/img_ops.h"
#include "algo/base/landmarks.h"
#include "algo/base/net_input.h"
#include "algo/base/records.h"
#include "algo/base/scores.h"

namespace zarn {
namespace {

/// In the order of the network's outputs and of a face's tags.
constexpr FaceHead kAttrs[] = {
    kSkinHead, {"gender", kZARNFaceGender, 2, {0, 1}},   {"race", kZARNFaceRace, 3, {0, 1, 2}},
    kAgeHead,  {"quality", kZARNFaceQuality, 2, {1, 0}}, {"statue", kZARNFaceStatue, 2, {0, 1}},
};
constexpr int kAttrNum = std::size(kAttrs);
constexpr int kSkinAttr = 0;

/// The left and right eye, the nose, and the left and right corner of the mouth.
constexpr int kAnchors[] = {96, 99, 102, 75, 81};
constexpr int kAnchorNum = std::size(kAnchors);

std::array<VPointF, kAnchorNum> anchorsOf(const ZARNFaceInfo& face) {
    std::array<VPointF, kAnchorNum> anchors;
    std::ranges::transform(kAnchors, anchors.begin(), [&](int i) { return face.keyPoints[i]; });
    return anchors;
}

bool canAlign(const ZARNFaceInfo& face, VSize frame) {
    return face.keyPoints && face.pntNum >= kZARNLandmarkHairline &&
           reachInto(anchorsOf(face), frame);
}

/// The skin is one quantity from 0 to 6, cut into buckets.
ZARNTag skinTag(std::span<const float> logits) {
    // A bell curve over the distance from a bucket's number to its centre, which is always 0.5.
    const float score = std::exp(-0.125f);
    const auto tone = saturate<int>(sigmoid(std::ranges::max(logits)) * kSkinHead.classNum);
    return makeTag(kSkinHead.type, kSkinHead.values[std::min(tone, kSkinHead.classNum - 1)], score);
}

/// The last of the most probable classes, with its softmax.
ZARNTag classTag(const FaceHead& head, std::span<const float> logits) {
    const auto best = std::max_element(logits.rbegin(), logits.rend());
    // Beyond this the powers would overflow or vanish; a common shift leaves their ratio alone.
    constexpr float kMaxExponent = 80;
    const float shift = std::abs(*best) > kMaxExponent ? *best : 0;
    float sum = 0;
    for (const float logit : logits) {
        sum += std::exp(logit - shift);
    }
    return makeTag(head.type, head.values[logits.rend() - best - 1], std::exp(*best - shift) / sum);
}

}  // namespace

int FaceAttr::getAttrNum() {
    return kAttrNum;
}

int FaceAttr::checkModel() const {
    ZARN_RETURN_IF_ERROR(expectBuffers(mNet, {kRgbFloats}, {{.types = kFloat}}));
    for (int i = kSkinAttr + 1; i < kAttrNum; ++i) {
        ZARN_RETURN_IF_ERROR(
            expectOutput(mNet, i, {.types = kFloat, .channels = {1, kAttrs[i].classNum}}));
    }
    return HBXResultSuccess;
}

int FaceAttr::tagFace(const FaceAttrProcParam& param, int faceIndex) {
    const VImage src = VImage::fromApiImage(param.image);
    const ZARNFaceInfo& face = param.faces[faceIndex];
    if (!canAlign(face, src.size())) {
        ZARN_LOGW("pts is not Valid");
        return HBXResultSuccess;
    }

    ZARNFaceTag& entry = param.faceDatas->faces[faceIndex];
    ZARN_TIMED_STEP("FaceAttr::prev", prev(src, face, faceIndex));
    ZARN_TIMED_STEP("forward", mNet.forward());
    ZARN_TIMED_STEP("FaceAttr::post", post(face, entry));
    for (int i = 0; entry.isValid && i < kAttrNum; ++i) {
        logTag(faceIndex, face, entry.tags[i], kAttrs[i]);
    }
    return HBXResultSuccess;
}

int FaceAttr::prev(const VImage& src, const ZARNFaceInfo& face, int faceIndex) {
    int p[kAnchorNum][2];
    for (int i = 0; const VPointF& anchor : anchorsOf(face)) {
        p[i][0] = saturate<int>(anchor.x);
        p[i][1] = saturate<int>(anchor.y);
        ++i;
    }
    ZARN_LOGD("face[%d]_pnts le %d %d re %d %d n %d %d lm %d %d rm %d %d", faceIndex, p[0][0],
              p[0][1], p[1][0], p[1][1], p[2][0], p[2][1], p[3][0], p[3][1], p[4][0], p[4][1]);

    ZARN_RETURN_IF_ERROR(mFaceImage.create(sizeOf(input()), kVIFormatB8G8R8));
    fillRows(rowsOf(mFaceImage), 0);  // the warp does not write beyond the frame
    ZARN_STEP("faceWarp", ImgOps::faceWarp(mFaceImage, src, p));

    const std::string dumped =
        dumpsOn() ? qel::Default::dumpImage(numbered("faceAttr_netInputU8_fram__fid_", faceIndex),
                                            mFaceImage, false)
                  : "";
    ZARN_LOGD("dumpImg %s", dumped.c_str());

    fillFaceInput(input(), mFaceImage);
    return HBXResultSuccess;
}

int FaceAttr::post(const ZARNFaceInfo& face, ZARNFaceTag& out) const {
    std::array<ZARNTag, kAttrNum> tags;
    for (int i = 0; i < kAttrNum; ++i) {
        const std::span<const float> logits =
            i == kSkinAttr ? elementsOf<float>(output(i)) : cellOf<float>(output(i), 0, 0);
        if (!allFinite(logits)) {
            ZARN_LOGW("faceID %d is skipped: output %d is not finite", face.faceID, i);
            return HBXResultSuccess;
        }
        tags[i] = i == kSkinAttr ? skinTag(logits) : classTag(kAttrs[i], logits);
    }
    std::ranges::copy(tags, out.tags);
    completeEntry(out, face, kAttrNum);
    return HBXResultSuccess;
}

}  // namespace zarn
