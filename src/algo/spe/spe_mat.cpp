/*
 * Cuts one segment out of a class map, adds it to the RGB picture as a fourth channel and lets the
 * network refine it into a matte. prev creates the work images and builds the mask, mergeIntoInput
 * scales mask and picture and joins them in the input tensor, and post copies the output to the
 * caller. The work images are members that last until deinit, and mergeIntoInput relies on prev
 * having created them for this call's sizes.
 */
#include "algo/spe/spe_mat.h"

#include "algo/base/dump.h"
#include "algo/base/img_ops.h"
#include "algo/base/pixel_loops.h"
#include "imgproc/olmu_cv.h"

namespace zarn {
namespace {

uint8_t segmentValueOf(uint32_t segType) {
    constexpr uint8_t kValueOfOtherTypes = 126;
    return segType == 1 ? 1 : kValueOfOtherTypes;
}

void markSegment(Rows<const uint8_t> segments, uint8_t value, Rows<uint8_t> mask) {
    // For the value 126, the bytes 0, 1, 126, 126 become 0, 0, 255, 255.
    transformRows(segments, mask,
                  [=](uint8_t segment) -> uint8_t { return segment == value ? UINT8_MAX : 0; });
}

// Taking dst by value gives the view an address to pass on, even when the caller hands over a
// temporary one made from an Image.
int resizeInto(VImage dst, const VImage& src) {
    return olmuResizeBilinear(&src, &dst, nullptr);
}

}  // namespace

int SpeMat::checkModel() const {
    return expectBuffers(mNet, {{.types = kBytes, .channels = 4}}, {kGrayBytes});
}

int SpeMat::deinit() {
    for (Image* image : {&mSegment, &mResizedSegment, &mResizedSource, &mRgb}) {
        image->release();
    }
    return NetAlgo::deinit();
}

ResImageInfo SpeMat::getResultImageInfo() const {
    return grayInfoOf(output());
}

int SpeMat::process(SpeMatProcParam& param) {
    ZARN_REQUIRE_LOADED(mNet);
    ZARN_REQUIRE(param.segData, HBXResultInvalidParam, "Invalid parameter! param.segData %p",
                 param.segData);

    ZARN_STEP("prev", prev(VImage::fromApiImage(param.srcImg), VImage::fromApiImage(param.segImg),
                           param.segType));
    ZARN_STEP("forward", mNet.forward());
    const int ret = post(*param.segData, param.segType, output());
    ZARN_CHECK(ret == HBXResultSuccess, ret);
    return HBXResultSuccess;
}

int SpeMat::prev(const VImage& source, const VImage& segments, uint32_t segType) {
    const VSize netSize = sizeOf(input());
    ZARN_LOGD("iBuffs W H D %d %d %p", netSize.width, netSize.height, input().buff);
    // markSegment compares single bytes with the segment's value, so each pixel has to be exactly
    // one byte.
    ZARN_REQUIRE(getBytesPerPixel(segments.format) == 1, HBXResultUnsupported,
                 "segImg needs one byte per pixel, but is %s",
                 formatToString(segments.format).c_str());

    ZARN_RETURN_IF_ERROR(mRgb.create(netSize, kVIFormatR8G8B8));
    ZARN_RETURN_IF_ERROR(mResizedSource.create(netSize, source.format));
    ZARN_RETURN_IF_ERROR(mResizedSegment.create(netSize, kVIFormatGray));
    ZARN_RETURN_IF_ERROR(mSegment.create(segments.size(), kVIFormatGray));

    // The mask is made before any scaling, because class numbers must not be blended: halfway
    // between 0 and 126 lies 63, which matches neither.
    markSegment(rowsOf(segments), segmentValueOf(segType), rowsOf(mSegment));
    if (dumpsOn()) {
        ZARN_LOGD("dump segTypeDefImg");
        ZARN_DUMP("matInput_segImg", segments);
        ZARN_DUMP("matbinary_segImg", mSegment);
    }
    const int ret = mergeIntoInput(source);
    ZARN_CHECK(ret == HBXResultSuccess, ret);
    return HBXResultSuccess;
}

int SpeMat::mergeIntoInput(const VImage& source) {
    // The picture is scaled in its own format first, so the conversion to RGB only handles as many
    // pixels as the network takes.
    ZARN_RETURN_IF_ERROR(resizeInto(mResizedSource, source));
    ZARN_RETURN_IF_ERROR(ImgOps::convert(mRgb, mResizedSource, 0));
    if (dumpsOn()) {
        ZARN_LOGD("dump srcRgb");
        ZARN_DUMP("matInput_netRgbF", mRgb);
        ZARN_DUMP("matInput_srcResizedImg", mResizedSource);
        ZARN_DUMP("matInput_srcImg", source);
    }
    // Blending is harmless now that the mask holds just 0 and 255; it leaves grey steps along the
    // segment's edge.
    ZARN_RETURN_IF_ERROR(resizeInto(mResizedSegment, mSegment));

    const VImage netInput = imageOf(input(), kVIFormatR8G8B8A8);
    ZARN_RETURN_IF_ERROR(ImgOps::mergeRgbGray(mRgb, mResizedSegment, netInput));
    ZARN_DUMP("mat_net_in_img", netInput);
    return HBXResultSuccess;
}

int SpeMat::post(ZARNSegData& segData, uint32_t segType, const qel::POKTBuff& buff) {
    const VImageF& mask = segData.mask;
    // The matte is copied without scaling, so the caller's mask must have exactly the output's
    // size, which getResultImageInfo reports.
    ZARN_CHECK(mask.width == buff.buffWid && mask.height == buff.buffHei, HBXResultInvalidParam);
    copyRows(rowsOf<uint8_t>(buff), rowsOf(mask));
    segData.isValid = 1;
    segData.segType = segType;
    return HBXResultSuccess;
}

}  // namespace zarn
