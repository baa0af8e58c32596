/*
 * Runs one network on a picture and turns its three outputs into scene tags, a class mask and a
 * depth map. process has prev fill the network's input, runs the network, and then lets one post
 * method read each output and write into the caller's records. Input and outputs may hold bytes or
 * floats, so prev, postSeg and postDep branch on the buffer type.
 */
#include "algo/spe/spe_base.h"

#include "algo/base/dump.h"
#include "algo/base/img_ops.h"
#include "algo/base/pixel_loops.h"
#include "algo/base/records.h"
#include "algo/base/scores.h"
#include "algo/spe/class_map.h"
#include "base/parallel_for.h"

namespace zarn {
namespace {

// These are indices into the network's outputs, in the order in which checkModel lists them.
enum Output { kDepth, kTagLogits, kClassScores };

constexpr size_t kRowsPerTile = 16;

}  // namespace

int SpeBase::checkModel() const {
    // postTag reads one threshold for each tag channel, hence the bound by the capacity of
    // ClsThresholds.
    constexpr unsigned kTypes = kBytes | kFloat;
    return expectBuffers(mNet, {{.types = kTypes, .channels = 3}},
                         {{.types = kTypes, .channels = 1},
                          {.types = kTypes, .channels = {1, ClsThresholds::kCapacity}},
                          {.types = kTypes, .channels = {1, kMaxClasses}}});
}

int SpeBase::deinit() {
    mRgb.release();
    return NetAlgo::deinit();
}

int SpeBase::getTagNum() const {
    return output(kTagLogits).chanNum;
}

ResImageInfo SpeBase::getSegImageInfo() const {
    return grayInfoOf(output(kClassScores));
}

ResImageInfo SpeBase::getDepImageInfo() const {
    return grayInfoOf(output(kDepth));
}

int SpeBase::process(SpeBaseParam& param) {
    ZARN_REQUIRE_LOADED(mNet);
    // All three results are required, even if the caller wants only one.
    ZARN_REQUIRE(param.tagData && param.segData && param.depData, HBXResultInvalidParam,
                 "Invalid parameter! param.tagData %p segData %p depData %p", param.tagData,
                 param.segData, param.depData);

    ZARN_STEP("prev", prev(param));
    ZARN_STEP("forward", mNet.forward());
    postTag(*param.tagData, output(kTagLogits), mCfg->clsThreshold);
    postSeg(*param.segData, output(kClassScores));
    postDep(*param.depData, output(kDepth));
    return HBXResultSuccess;
}

int SpeBase::prev(const SpeBaseParam& param) {
    ZARN_LOGD("iBuffs[0].buffType %d", input().buffType);
    const bool isFloat = input().buffType == qel::kBuffFloat32;
    if (isFloat) {
        ZARN_RETURN_IF_ERROR(mRgb.create(sizeOf(input()), kVIFormatR8G8B8));
    }
    // A byte input is written in place. A float input needs the detour over mRgb, from which
    // toFloat fills it below.
    const VImage rgb = isFloat ? mRgb.view() : imageOf(input(), kVIFormatR8G8B8);

    ZARN_STEP("convert", ImgOps::convert(rgb, VImage::fromApiImage(param.image), 0));
    ZARN_DUMP("spebase_netIn_Img", rgb);
    if (isFloat) {
        ZARN_STEP("convert", ImgOps::toFloat(rgb, imageOf(input(), kVIFormatRF32GF32BF32)));
    }
    return HBXResultSuccess;
}

void SpeBase::postTag(ZARNTagData& tagData, const qel::POKTBuff& logits,
                      const ClsThresholds& thresholds) {
    for (int i = 0; i < logits.chanNum; ++i) {
        const float score = sigmoid(realValueOfByteOrFloat(logits, i));
        // The score must lie above the threshold: a logit of 0 gives 0.5, which does not set a tag
        // whose threshold is 0.5.
        tagData.tags[i] = makeTag(i, score > thresholds.threshold[i], score);
    }
    tagData.isValid = 1;
    tagData.tagNum = logits.chanNum;
}

void SpeBase::postSeg(ZARNSegData& segData, const qel::POKTBuff& scores) {
    const Rows<uint8_t> mask = rowsOf(segData.mask);
    // The mask's height sets the rows to do, and the same band is cut from scores and mask, so
    // both need the same height. Each tile writes only its own rows of the mask.
    parallelFor(mask.height(), kRowsPerTile, [&](size_t /*thread*/, size_t start, size_t count) {
        const auto tileOf = [=](auto rows) { return rows.band(start, count); };
        if (scores.buffType == qel::kBuffFloat32) {
            postSegOutF32(tileOf(rowsOf<float>(scores)), scores.chanNum, tileOf(mask));
        } else {
            postSegOutU8(tileOf(rowsOf<uint8_t>(scores)), scores.chanNum, tileOf(mask));
        }
    });
    segData.isValid = 1;
    segData.segType = 0;
    ZARN_DUMP("spebase_seg_Mask", VImage::fromApiImage(segData.mask));
}

void SpeBase::postDep(ZARNDepData& depData, const qel::POKTBuff& depth) {
    if (depth.buffType == qel::kBuffFloat32) {
        // A float depth of 1 becomes 255, and saturate keeps larger or negative values within a
        // byte. Byte depths are copied with the scale they have.
        transformRows(rowsOf<float>(depth), rowsOf(depData.depth),
                      [](float v) { return saturate<uint8_t>(v * UINT8_MAX); });
    } else {
        copyRows(rowsOf<uint8_t>(depth), rowsOf(depData.depth));
    }
    ZARN_DUMP("spebase_depth_Mask", VImage::fromApiImage(depData.depth));
    depData.isValid = 1;
}

}  // namespace zarn
