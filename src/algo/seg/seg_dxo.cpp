/*
 * Runs one network on the turned image and writes a binary mask in the source's orientation.
 * process() checks the request, fills the input, runs the network and leaves the rest to post().
 */
#include "algo/seg/seg_dxo.h"

namespace zarn {

int DxoSeg::checkModel() const {
    return expectBuffers(mNet, {kRgbBytes}, {kGrayBytes});
}

int DxoSeg::process(DxoSegProcParam& param) {
    ZARN_RETURN_IF_ERROR(checkRequest(param));
    const int rotation = rotationOf(param);

    ZARN_TIMED_STEP("prev", prev(VImage::fromApiImage(param.image), rotation, "seg_dxo_net_in"));
    ZARN_TIMED_STEP("forward", mNet.forward());
    ZARN_TIMED_STEP("post", post(VImage::fromApiImage(param.segData->mask), rotation));

    // Set last, once the mask is complete.
    param.segData->isValid = 1;
    return HBXResultSuccess;
}

int DxoSeg::post(const VImage& mask, int rotation) const {
    constexpr int kThreshold = 127;
    constexpr int kBelowIsSet = 1;

    const VImage scores = imageOf(output(), kVIFormatGray);
    ZARN_DUMP_VIEWABLE("seg_dxo_net_out", scores);
    // Nothing is scaled, so the sizes must match after the turn: a 320x240 output turned by 90
    // fits only a 240x320 mask.
    ZARN_EXPECT_MODEL(mNet, turned(scores.size(), rotation) == mask.size(),
                      "output 0 is %dx%d, needs to be square for rotation %d", scores.width,
                      scores.height, rotation);

    ZARN_STEP("ImgOps::grayRotate", ImgOps::grayRotate(scores, mask, backTurn(rotation)));
    // Works in place on the rotated scores, so no scratch image is needed.
    ZARN_TIMED_STEP("maskBinary", ImgOps::binarize(mask, mask, kThreshold, kBelowIsSet, 0));
    ZARN_DUMP_VIEWABLE("seg_dxo_out", mask);
    return HBXResultSuccess;
}

}  // namespace zarn
