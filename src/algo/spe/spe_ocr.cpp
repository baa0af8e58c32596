/*
 * Finds text by writing a normalised picture into a float input, running the network and passing
 * its probability map to calcRotatedBox, whose boxes become object records. The thresholds and the
 * box limit come from the configuration, and mRgb is reused between calls until deinit.
 */
#include "algo/spe/spe_ocr.h"

#include "algo/base/dump.h"
#include "algo/base/img_ops.h"
#include "algo/base/net_input.h"
#include "algo/base/records.h"
#include "algo/spe/text_geometry.h"

namespace zarn {
namespace {

// Of the input's channels B, G and R, on the scale 0 to 1.
constexpr float kMeans[] = {0.406f, 0.456f, 0.485f};
constexpr float kDeviations[] = {0.225f, 0.224f, 0.229f};

}  // namespace

int SpeOcr::checkModel() const {
    constexpr Range kSide{1, kMaxMapSide};
    return expectBuffers(mNet, {kRgbFloats},
                         {{.types = kFloat, .channels = 1, .width = kSide, .height = kSide}});
}

int SpeOcr::deinit() {
    mRgb.release();
    return NetAlgo::deinit();
}

int SpeOcr::process(SpeOcrProcParam& param) {
    ZARN_REQUIRE_LOADED(mNet);
    ZARN_REQUIRE(param.objData, HBXResultInvalidParam, "Invalid parameter! param.objData %p",
                 param.objData);

    const VImage source = VImage::fromApiImage(param.image);
    ZARN_STEP("prev", prev(source));
    ZARN_STEP("forward", mNet.forward());
    const int ret = post(*param.objData, output(), source.size());
    ZARN_CHECK(ret == HBXResultSuccess, ret);
    return HBXResultSuccess;
}

int SpeOcr::prev(const VImage& source) {
    ZARN_RETURN_IF_ERROR(mRgb.create(sizeOf(input()), kVIFormatR8G8B8));
    // The picture fills the whole input without bars, so the map covers the whole source, as
    // calcRotatedBox expects.
    ZARN_STEP("convert", ImgOps::convert(mRgb, source, 0));
    ZARN_DUMP("speOcrInput_rgbImg", mRgb);
    ZARN_DUMP("speOcrInput_srcImg", source);
    // The channel index follows the reversed order, so 2 is red: there 255 becomes (1 - 0.485) /
    // 0.229, about 2.25, and 0 becomes about -2.12.
    fillInput<float, ChannelOrder::kReversed>(input(), mRgb, [](uint8_t value, int channel) {
        return (static_cast<float>(value) / 255.0f - kMeans[channel]) / kDeviations[channel];
    });
    return HBXResultSuccess;
}

int SpeOcr::post(ZARNObjData& objData, const qel::POKTBuff& map, VSize source) const {
    const OcrPost settings{.segThresh = mCfg->SegThresh,
                           .boxThresh = mCfg->BoxThresh,
                           .unclipRatio = mCfg->UnclipRatio};
    OcrResult result;
    // The limit never exceeds the room in OcrResult: a MaxDetNum of 50 becomes 20, while 5 stays
    // 5. The status is held until the end, so boxes found before a failure are still handed over.
    const int ret = calcRotatedBox(result, settings, imageOf(map, kVIFormatGrayFLOAT), source,
                                   std::min(mCfg->MaxDetNum, getObjMaxNum()));
    for (int i = 0; i < result.boxNum; ++i) {
        objData.objs[i] = makeObj(0, i, result.scores[i], result.boxes[i]);
    }
    objData.isValid = 1;
    objData.objNum = result.boxNum;
    return ret;
}

}  // namespace zarn
