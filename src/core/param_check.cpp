/*
 * Validates request records before an algorithm runs. The overload for a record chains checkImage,
 * checkArray and checkMask, and the first failing check ends the chain with its code. Nothing is
 * modified, so a request that fails can be corrected and checked again.
 */
#include "core/param_check.h"

#include "base/check.h"
#include "image/view.h"

namespace zarn {
namespace {

/// A public image record carries no more planes than this.
constexpr int kApiPlaneNum = 2;

int checkImage(const char* name, const VImageF& image) {
    const VImage view = VImage::fromApiImage(image);
    VImage tested = view;
    // A format of three planes, for example, is over the limit of 2, so the copy is judged as gray
    // and may pass. `view` keeps the real format for the message below.
    if (qel::pixelFormat(view.format).planeNum > kApiPlaneNum) {
        // No ability serves such a format, and each has its own answer to it.
        tested.format = kVIFormatGray;
    }
    if (qel::isWellFormed(tested)) {
        return HBXResultSuccess;
    }
    ZARN_LOGE("Invalid parameter! img format 0x%x data %p", image.format, image.data[0]);
    ZARN_LOGE("%s needs all its planes, a size of 1 to %d and strides that hold a row: %s", name,
              qel::kMaxImageSide, describeImage(view).data());
    return HBXResultInvalidParam;
}

int checkArray(const char* countName, int32_t count, const char* arrayName, const void* array) {
    // A count of 0 passes even with a null array, 3 with a null array fails, and -1 fails whatever
    // the array is.
    ZARN_REQUIRE(count == 0 || (count > 0 && array), HBXResultInvalidParam,
                 "Invalid parameter! param.%s %d param.%s %p", countName, count, arrayName, array);
    return HBXResultSuccess;
}

/// A mask that was not given at all is the algorithm's to miss.
int checkMask(const char* name, const ZARNMaskInfo* mask) {
    return mask ? checkImage(name, mask->img) : HBXResultSuccess;
}

}  // namespace

int checkProcParam(const ZARNCommProcParam& param) {
    return checkImage("srcImg", param.srcImg);
}

int checkProcParam(const ZARNClsFaceProcParam& param) {
    ZARN_RETURN_IF_ERROR(checkImage("srcImg", param.srcImg));
    return checkArray("faceNum", param.faceNum, "faces", param.faces);
}

int checkProcParam(const ZARNDetFacePoseProcParam& param) {
    ZARN_RETURN_IF_ERROR(checkImage("srcImg", param.srcImg));
    return checkArray("faceNum", param.faceNum, "faceBoxes", param.faceBoxes);
}

// Here the faces are tested before the image, so a request with both wrong is refused for its
// faces. A `faceNum` of 0 goes straight to the image check.
int checkProcParam(const ZARNDetFaceOutlineProcParam& param) {
    // The words are those with which the algorithm itself refuses a request without faces.
    if (param.faceNum != 0) {
        ZARN_CHECK(param.faceNum > 0 && param.faceBoxes, HBXResultInvalidParam);
    }
    return checkImage("srcImg", param.srcImg);
}

int checkProcParam(const ZARNSegPortraitProcParam& param) {
    ZARN_RETURN_IF_ERROR(checkImage("srcImg", param.srcImg));
    return checkArray("objNum", param.objNum, "objInfos", param.objInfos);
}

int checkProcParam(const ZARNSegPortraitLipProcParam& param) {
    ZARN_RETURN_IF_ERROR(checkImage("srcImg", param.srcImg));
    return checkArray("faceNum", param.faceNum, "faces", param.faces);
}

int checkProcParam(const ZARNSegMattingProcParam& param) {
    ZARN_RETURN_IF_ERROR(checkImage("srcImg", param.srcImg));
    return checkImage("segImg", param.segImg);
}

int checkProcParam(const ZARNSegMattingPortraitProcParam& param) {
    ZARN_RETURN_IF_ERROR(checkImage("srcImg", param.srcImg));
    // Only the masks that findMask picks are checked below, so an earlier duplicate of a type is
    // not looked at.
    ZARN_RETURN_IF_ERROR(checkArray("maskNum", param.maskNum, "masks", param.masks));
    // Nothing reads the skin mask.
    ZARN_RETURN_IF_ERROR(checkMask("mask0", findMask(param, kZARNMaskBody)));
    ZARN_RETURN_IF_ERROR(checkMask("mask2", findMask(param, kZARNMaskHair)));
    return checkArray("objNum", param.objNum, "objInfos", param.objInfos);
}

int checkProcParam(const ZARNDepBinoProcParam& param) {
    ZARN_RETURN_IF_ERROR(checkImage("masterImg", param.masterImg));
    return checkImage("deputyImg", param.deputyImg);
}

int checkProcParam(const ZARNEstMotionProcParam& param) {
    ZARN_RETURN_IF_ERROR(checkImage("masterFrame.srcImg", param.masterFrame.srcImg));
    return checkImage("deputyFrame.srcImg", param.deputyFrame.srcImg);
}

// The result points into the host's array and is valid only as long as that array is.
const ZARNMaskInfo* findMask(const ZARNSegMattingPortraitProcParam& param, ZARNMaskType type) {
    const ZARNMaskInfo* last = nullptr;
    // The scan runs to the end instead of stopping at a match: for body, hair, body it returns
    // index 2 for body. Null `masks` or a negative `maskNum` skips the loop and gives null.
    for (int i = 0; param.masks && i < param.maskNum; ++i) {
        if (param.masks[i].type == type) {
            last = &param.masks[i];
        }
    }
    return last;
}

}  // namespace zarn
