/*
 * Finds the lips of each face with one network and paints them into a mask per face and a mask of
 * the whole frame. For every face, process derives a box from the landmarks, prev turns that crop
 * into the network's input, the network runs, and post thresholds, smooths and places its output.
 * The two member images and the network's buffers are reused from face to face, so the faces go
 * strictly one after another and post must read the output before the next prev.
 */
#include "algo/fot/fot_lip_seg.h"

#include "algo/base/dump.h"
#include "algo/base/img_ops.h"
#include "algo/base/landmarks.h"
#include "algo/base/net_input.h"
#include "algo/base/records.h"
#include "imgproc/olmu_cv.h"

namespace zarn {
namespace {

constexpr float kLipThreshold = 0.5849626f;
constexpr int kBlurRadius = 1;
constexpr int kLipKind = 1;

// The mask sets the number of rows but the evidence sets the length of each, so both need the same
// size.
void markLips(Rows<const float> evidence, Rows<uint8_t> mask) {
    vectorised([=] {
        for (int y = 0; y < mask.height(); ++y) {
            std::ranges::transform(evidence[y], mask.row(y), [](float value) -> uint8_t {
                // The threshold itself counts as lip; a NaN fails the comparison and becomes
                // background.
                return value >= kLipThreshold ? UINT8_MAX : 0;
            });
        }
    });
}

/// Where a box of the frame lies in a mask that covers the frame.
VRect regionInMask(const VRect& box, VSize frame, VSize mask) {
    // Multiplying before dividing matters in integers: an edge at 320 of a 1280 wide frame lands
    // at 320 * 256 / 1280 = 64 in a 256 wide mask, while 320 / 1280 would already be 0.
    return {box.left * mask.width / frame.width, box.top * mask.height / frame.height,
            box.right * mask.width / frame.width, box.bottom * mask.height / frame.height};
}

}  // namespace

int LipSeg::checkModel() const {
    // post reads the output as one float per pixel, hence the single float channel.
    return expectBuffers(mNet, {kRgbFloats}, {{.types = kFloat, .channels = 1}});
}

int LipSeg::deinit() {
    mBgr.release();
    mBinary.release();
    return NetAlgo::deinit();
}

ResImageInfo LipSeg::getSegInfo() const {
    // The size comes from the network's output, so it is known only once the model is loaded.
    ZARN_REQUIRE(mNet.isLoaded(), {}, "LipSeg::getSegInfo: mNet not loaded");
    return grayInfoOf(output());
}

int LipSeg::process(LipSegProcParam& param) {
    ZARN_REQUIRE_LOADED(mNet);
    ZARN_REQUIRE(param.segData, HBXResultInvalidParam, "Invalid parameter! param.segData %p",
                 static_cast<void*>(param.segData));

    ZARNObjSegData& result = *param.segData;
    const VImage image = VImage::fromApiImage(param.image);
    const VImage wholeMask = VImage::fromApiImage(result.mask);
    // post touches only the region of each face, so whatever the caller's buffer held elsewhere
    // would otherwise stay visible. With no faces this blank mask is the valid result.
    fillRows(rowsOf(wholeMask), 0);
    result.objNum = 0;  // a failed call counts no masks

    for (int i = 0; i < param.faceNum; ++i) {
        const VRect box = getLipBox(param.faces[i], image.size());
        ZARN_LOGD("face[%d] lipBox_ltrb %d %d %d %d", i, box.left, box.top, box.right, box.bottom);

        ZARN_TIMED_STEP("prev", prev(image, box, param.rotation, i));
        ZARN_TIMED_STEP("forward", mNet.forward());
        ZARN_TIMED_STEP("post", post(wholeMask, result.objMasks[i], box, image.size(), i));
    }

    result.objNum = param.faceNum;
    result.isValid = 1;
    return HBXResultSuccess;
}

VRect LipSeg::getLipBox(const ZARNFaceInfo& face, VSize frame) {
    std::span<const VPointF> lips;
    // Too few points or a null pointer leave the span empty, which the next check turns into an
    // empty box.
    if (face.keyPoints && face.pntNum >= kZARNLandmarkExtra) {
        lips = {face.keyPoints + kZARNLandmarkLip, face.keyPoints + kZARNLandmarkExtra};
    }
    ZARN_REQUIRE(!lips.empty() && reachInto(lips, frame), {},
                 "invalid landmark data! pnts %p pntNum %d", static_cast<void*>(face.keyPoints),
                 face.pntNum);

    const auto [minX, minY, maxX, maxY] = extremesOf(lips);
    // The margin on every side is half the longer extent, rounded up. Lips over x 100 to 180 and y
    // 200 to 240 give 40, so the box runs from 60 to 220 and from 160 to 280. The 64-bit type
    // keeps extreme coordinates from overflowing.
    const int64_t half = (std::max(int64_t{maxX} - minX, int64_t{maxY} - minY) + 1) / 2;
    const auto evenEdge = [](int64_t edge, int size) {
        return std::clamp(saturate<int>(edge), 0, size) & ~1;
    };
    return {evenEdge(minX - half, frame.width), evenEdge(minY - half, frame.height),
            evenEdge(maxX + half, frame.width), evenEdge(maxY + half, frame.height)};
}

int LipSeg::prev(const VImage& image, const VRect& box, int rotation, int faceIndex) {
    // The empty box of a face without usable landmarks ends here, and with it the whole call.
    ZARN_REQUIRE(!isEmpty(box), HBXResultInvalidParam, "invalid crop region! cropW %d cropH %d",
                 widthOf(box), heightOf(box));
    ZARN_REQUIRE(isNV(image.format) || isRgbOrBgr(image.format) || image.format == kVIFormatGray,
                 HBXResultUnsupported, "unsupported image format %d", image.format);
    // Takes the network's input size, so the conversion scales the crop as well.
    ZARN_RETURN_IF_ERROR(mBgr.create(sizeOf(input()), kVIFormatB8G8R8));

    const VImage lips = crop(image, box);
    ZARN_STEP("convert", ImgOps::convert(mBgr, lips, rotation));
    ZARN_DUMP(numbered("lipseg_roii_fid_", faceIndex), lips);
    ZARN_DUMP(numbered("lipseg_neti_fid_", faceIndex), mBgr);

    fillFaceInput(input(), mBgr);
    return HBXResultSuccess;
}

int LipSeg::post(const VImage& wholeMask, ZARNObjMask& entry, const VRect& box, VSize frame,
                 int faceIndex) {
    ZARN_RETURN_IF_ERROR(mBinary.create(sizeOf(output()), kVIFormatGray));
    VImage binary = mBinary;
    markLips(rowsOf<float>(output()), rowsOf(binary));
    ZARN_DUMP(numbered("lipseg_neto_fid_", faceIndex), binary);

    // Close the pinholes, then soften the edge.
    VImage mask = VImage::fromApiImage(entry.mask);
    // Dilating first fills small holes and eroding then restores the outline; the reverse order
    // would erase thin lips. The steps pass the picture back and forth between the two buffers, so
    // the blurred result ends up in the caller's mask.
    ZARN_TIMED_STEP("dilate", olmuFilterDilate3x3(&binary, &mask));
    ZARN_TIMED_STEP("erode", olmuFilterErode3x3(&mask, &binary));
    ZARN_TIMED_STEP("blur", olmuBoxBlur(&binary, &mask, kBlurRadius));
    ZARN_DUMP(numbered("lipseg_blur_fid_", faceIndex), mask);

    // A view into the frame's mask, so the resize writes straight into it.
    VImage region = crop(wholeMask, regionInMask(box, frame, wholeMask.size()));
    ZARN_TIMED_STEP("resize", olmuResizeBilinear(&mask, &region, nullptr));

    entry.isValid = 1;
    entry.id = faceIndex;
    entry.kind = kLipKind;
    // The box stays in pixels of the frame, not of the mask.
    setBox(entry, box);
    return HBXResultSuccess;
}

}  // namespace zarn
