/*
 * Picks the part of a frame that a network sees and puts the network's output back into the
 * matching part of a full-frame mask. Boxes are joined and widened by BoxUnion, settled to usable
 * edges and cut out as a view; after inference the same region is scaled to the mask's size, which
 * may differ from the frame's.
 */
#include "algo/seg/seg_roi.h"

#include "algo/base/tensor.h"
#include "algo/seg/seg_img_ops.h"

namespace zarn {
namespace {

// Scales each edge by mask over frame: 100 in a frame 1000 wide becomes 50 in a mask 500 wide. The
// product is taken in 64 bits, and fractions are cut off.
VRect roiInMask(const NetView& view, VSize mask) {
    const auto scale = [](int64_t edge, int maskLength, int frameLength) {
        return static_cast<int>(static_cast<float>(edge * maskLength) /
                                static_cast<float>(frameLength));
    };
    return {scale(view.roi.left, mask.width, view.frame.width),
            scale(view.roi.top, mask.height, view.frame.height),
            scale(view.roi.right, mask.width, view.frame.width),
            scale(view.roi.bottom, mask.height, view.frame.height)};
}

}  // namespace

VRect BoxUnion::withMargin(int64_t longerSide) const {
    // The sums are made in 64 bits and clamped, so boxes near the limits of int cannot wrap round.
    const int64_t margin = longerSide / 8;
    return {saturate<int>(mBox.left - margin), saturate<int>(mBox.top - margin),
            saturate<int>(mBox.right + margin), saturate<int>(mBox.bottom + margin)};
}

VRect settleRoi(const VRect& box, const VImage& image) {
    const VSize limit = regionLimit(image);
    const VRect region = evenRegion(box, limit);
    const VRect roi = isEmpty(region) ? wholeRect(limit) : region;
    ZARN_LOGD("roiBox_ltrb %d %d %d %d", ZARN_LTRB(roi));
    return roi;
}

VImage cropRoiImg(const VImage& image, const VRect& roi) {
    ZARN_REQUIRE(isSourceFormat(image.format) || image.format == kVIFormatGray, VImage{},
                 "srcImg.format(%d) == roiImg.format(%d) but do not support", image.format, 0);
    return crop(image, roi);
}

int writeRoiMask(const qel::POKTBuff& output, const NetView& view, bool revert, const VImage& mask,
                 Image& scratch) {
    const VImage target = crop(mask, roiInMask(view, mask.size()));
    const VSize turnedBack = turned(sizeOf(output), view.rotation);
    // If the sizes match, the output is turned straight into the mask; otherwise it takes a detour
    // through `scratch`, as buff2Mask cannot scale.
    const bool fits = target.size() == turnedBack;
    if (!fits) {
        ZARN_RETURN_IF_ERROR(scratch.create(turnedBack, kVIFormatGray));
    }
    ZARN_TIMED_STEP("buff2Mask", SegImgOps::buff2Mask(output, fits ? target : scratch.view(),
                                                      backTurn(view.rotation), revert));
    if (!fits) {
        ZARN_TIMED_STEP("resizeMask", SegImgOps::resizeMask(scratch, target));
    }
    return HBXResultSuccess;
}

}  // namespace zarn
