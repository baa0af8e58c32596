/*
 * Marks the sky in a mask with the size of the network's output. The whole picture is converted
 * into the input, the network runs, and the scores are counted before they are thresholded, so
 * that a picture with too little sky is treated as having none.
 */
#include "algo/seg/seg_sky.h"

#include "algo/base/pixel_loops.h"

namespace zarn {
namespace {

constexpr uint8_t kLeastSkyScore = 128;
constexpr uint8_t kSky = 1;
constexpr uint8_t kNotSky = 255;

// Adds up comparisons as 0 or 1 instead of branching, which leaves the loop easy to vectorise.
int countSky(std::span<const uint8_t> scores) {
    return vectorised([=] {
        int count = 0;
        for (const uint8_t score : scores) {
            count += score >= kLeastSkyScore;
        }
        return count;
    });
}

}  // namespace

int SkySeg::checkModel() const {
    return expectBuffers(mNet, {kRgbBytes}, {{.types = kBytes}});  // post() tests the channels
}

int SkySeg::process(SkySegProcParam& param) {
    ZARN_REQUIRE(mNet.isLoaded(), HBXResultInvalidParam, "Net seems not loaded!");
    ZARN_REQUIRE(param.segData, HBXResultInvalidParam, "Invalid parameter! param.segData %p",
                 param.segData);

    const VImage source = VImage::fromApiImage(param.image);
    ZARN_TIMED_STEP("SkySeg::convertImg", ImgOps::convert(inputImage(), source, param.rotation));
    ZARN_DUMP(numbered("sky_seg_net_in_", param.rotation), inputImage());
    ZARN_TIMED_STEP("SkySeg::forward", mNet.forward());

    const int ret = post(param.segData);
    ZARN_CHECK(ret == HBXResultSuccess, ret);
    return HBXResultSuccess;
}

int SkySeg::post(ZARNSegData* segData) const {
    const std::vector<qel::POKTBuff>& mOBuffs = mNet.getOBuffs();
    ZARN_REQUIRE(mOBuffs[0].chanNum == 1, HBXResultUnsupported, "do not support out chanNum %d",
                 mOBuffs[0].chanNum);
    // The scores are written one to one, so the caller has to provide a mask of exactly this size;
    // getSegInfo describes it.
    ZARN_CHECK(
        segData->mask.width == mOBuffs[0].buffWid && segData->mask.height == mOBuffs[0].buffHei,
        HBXResultInvalidParam);

    const Rows<uint8_t> mask = rowsOf(segData->mask);
    // The limit is a number of output pixels, not a share. With a limit of 500, 499 sky pixels
    // give a mask of nothing but 255, while 500 are kept.
    if (static_cast<float>(countSky(elementsOf<uint8_t>(output()))) < mCfg->FliterTh) {
        fillRows(mask, kNotSky);
    } else {
        transformRows(rowsOf<uint8_t>(output()), mask,
                      [](uint8_t score) { return score >= kLeastSkyScore ? kSky : kNotSky; });
    }
    segData->isValid = 1;
    return HBXResultSuccess;
}

}  // namespace zarn
