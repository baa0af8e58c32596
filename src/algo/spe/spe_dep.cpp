/*
 * Turns a picture into a depth map by converting it into the network's input, running the network
 * and copying the output rows into the caller's image.
 */
#include "algo/spe/spe_dep.h"

#include "algo/base/img_ops.h"

namespace zarn {

int SpeDep::checkModel() const {
    return expectBuffers(mNet, {kRgbBytes}, {kGrayBytes});
}

ResImageInfo SpeDep::getResultImageInfo() const {
    return grayInfoOf(output());
}

int SpeDep::process(SpeDepProcParam& param) {
    ZARN_REQUIRE_LOADED(mNet);
    ZARN_REQUIRE(param.depData, HBXResultInvalidParam, "Invalid parameter! param.depData %p",
                 param.depData);

    ZARN_STEP("prev", prev(param));
    ZARN_STEP("forward", mNet.forward());
    // The rows are copied without scaling, so the caller's image should have the size that
    // getResultImageInfo reports.
    copyRows(rowsOf<uint8_t>(output()), rowsOf(param.depData->depth));
    param.depData->isValid = 1;
    return HBXResultSuccess;
}

int SpeDep::prev(const SpeDepProcParam& param) {
    // This is a view of the input tensor, so the conversion fills it directly.
    const VImage rgb = imageOf(input(), kVIFormatR8G8B8);
    ZARN_STEP("convert", ImgOps::convert(rgb, VImage::fromApiImage(param.image), 0));
    return HBXResultSuccess;
}

}  // namespace zarn
