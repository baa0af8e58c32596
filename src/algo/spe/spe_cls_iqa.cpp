/*
 * Scores the quality of a frame, with one tag for each output channel. process calls prev, which
 * has calcCroppedBox choose a crop and a turn and converts that part into the network's input,
 * then runs the network and writes the tags.
 */
#include "algo/spe/spe_cls_iqa.h"

#include "algo/base/img_ops.h"
#include "algo/base/net_input.h"
#include "algo/base/records.h"
#include "base/numeric.h"

namespace zarn {
namespace {

constexpr int kQualityTagType = 0;

}  // namespace

int SpeIqa::checkModel() const {
    constexpr unsigned kTypes = kUint8 | kFloat;
    return expectBuffers(mNet, {{.types = kTypes, .channels = 3}}, {{.types = kTypes}});
}

int SpeIqa::deinit() {
    mRgb.release();
    return NetAlgo::deinit();
}

int SpeIqa::getTagNum() const {
    return output().chanNum;
}

int SpeIqa::process(SpeIqaProcParam& param) {
    ZARN_REQUIRE_LOADED(mNet);
    ZARN_REQUIRE(param.tagData, HBXResultInvalidParam, "Invalid parameter! param.tagData %p",
                 param.tagData);

    ZARN_STEP("prev", prev(VImage::fromApiImage(param.image)));
    ZARN_STEP("forward", mNet.forward());

    ZARNTagData& tagData = *param.tagData;
    tagData.tagNum = getTagNum();
    for (int i = 0; i < tagData.tagNum; ++i) {
        const float score = realValueOfByteOrFloat(output(), i);
        const bool passes = score > param.threshold;
        // The tag is set when the quality falls short: at a threshold of 0.5, a score of 0.5 is
        // still flagged and 0.6 is not.
        tagData.tags[i] = makeTag(kQualityTagType, !passes, score);
    }
    tagData.isValid = 1;
    return HBXResultSuccess;
}

SpeIqa::CroppedBox SpeIqa::calcCroppedBox(VSize image, VSize net) {
    // The product is negative only if one side lies and the other is upright; a square gives 0 and
    // no turn. It is taken in 64 bits so that it cannot overflow.
    const bool crosswise = int64_t{image.width - image.height} * (net.width - net.height) < 0;
    const int rotation = crosswise ? 90 : 0;
    const VSize shape = turned(net, rotation);
    // A frame of 1920 x 1080 and a network of 240 x 320 give a turn and the shape 320 x 240. The
    // scale is min(6, 4.5) = 4.5, the box 1440 x 1080, and `left` is 480 / 4 * 2 = 240.
    const float scale = std::min(static_cast<float>(image.width) / shape.width,
                                 static_cast<float>(image.height) / shape.height);

    const int width = saturate<int>(scale * shape.width) / 2 * 2;
    const int height = saturate<int>(scale * shape.height) / 2 * 2;
    // Dividing by 4 and doubling halves the margin and keeps it even: a margin of 6 puts 2 before
    // the box and 4 after it.
    const int left = (image.width - width) / 4 * 2;
    const int top = (image.height - height) / 4 * 2;
    const VRect box{left, top, left + width, top + height};
    ZARN_LOGV("croppedBox_ltrb %-4d %-4d %-4d %-4d wh %-4d %-4d r %d", box.left, box.top, box.right,
              box.bottom, width, height, rotation);
    return {box, rotation};
}

int SpeIqa::prev(const VImage& image) {
    const auto [box, rotation] = calcCroppedBox(image.size(), sizeOf(input()));
    const bool isFloat = input().buffType == qel::kBuffFloat32;
    if (isFloat) {
        ZARN_RETURN_IF_ERROR(mRgb.create(sizeOf(input()), kVIFormatR8G8B8));
    }
    const VImage rgb = isFloat ? mRgb.view() : imageOf(input(), kVIFormatR8G8B8);

    ZARN_STEP("convert", ImgOps::convert(rgb, crop(image, box), rotation));
    if (isFloat) {
        // The float input takes the channels in reversed order and scaled to 0 to 1, unlike the
        // byte input.
        fillInput<float, ChannelOrder::kReversed>(input(), rgb,
                                                  [](uint8_t v, int) { return v / 255.0f; });
    }
    return HBXResultSuccess;
}

}  // namespace zarn
