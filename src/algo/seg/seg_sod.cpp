/*
 * Makes a grey map of the salient object, looking only at the region around the caller's boxes if
 * there are any. The region and rotation are fixed in one NetView before inference, and the output
 * is turned back and scaled by that same view.
 */
#include "algo/seg/seg_sod.h"

namespace zarn {

int SodSeg::checkModel() const {
    return expectBuffers(mNet, {kRgbBytes}, {{.channels = 1}});  // buff2Mask tests the type
}

int SodSeg::deinit() {
    mTurned.release();
    return NetAlgo::deinit();
}

int SodSeg::process(SodSegProcParam& param) {
    ZARN_RETURN_IF_ERROR(checkRequest(param));

    const VImage source = VImage::fromApiImage(param.image);
    const NetView view{source.size(), calcRoi(param.boxNum, param.boxes, source),
                       rotationOf(param)};
    const VImage region = cropRoiImg(source, view.roi);
    ZARN_DUMP("seg_sod_roi_img", region);

    ZARN_TIMED_STEP("prev", prev(region, view.rotation, "seg_sod_net_in"));
    ZARN_TIMED_STEP("forward", mNet.forward());
    // Only the region's part of the mask is written; the rest keeps what the caller had there.
    ZARN_TIMED_STEP("post", post(VImage::fromApiImage(param.segData->mask), view));

    param.segData->isValid = 1;
    return HBXResultSuccess;
}

VRect SodSeg::calcRoi(int boxNum, const VRect* boxes, const VImage& source) {
    const VRect whole = wholeRect(source.size());
    if (boxNum == 0 || !boxes) {
        return whole;
    }
    BoxUnion all(source.size());
    for (int i = 0; i < boxNum; ++i) {
        all.add(boxes[i]);
    }
    // Both sides count one pixel more than the edges' difference: a 100 x 50 union counts as 101 x
    // 51 and gets a margin of 101 / 8 = 12.
    const int64_t width = all.width() + 1;
    const int64_t height = all.height() + 1;
    // In a 200 x 100 frame, a 199 x 99 union already counts as the full area, so the whole frame
    // is used.
    const bool isSmaller = static_cast<double>(width) * static_cast<double>(height) <
                           static_cast<double>(source.width) * source.height;
    return settleRoi(isSmaller ? all.withMargin(std::max(width, height)) : whole, source);
}

int SodSeg::post(const VImage& mask, const NetView& view) {
    ZARN_RETURN_IF_ERROR(writeRoiMask(output(), view, mCfg->IfRevert != 0, mask, mTurned));
    ZARN_DUMP_VIEWABLE("seg_sod_out", mask);
    return HBXResultSuccess;
}

}  // namespace zarn
