/*
 * Chooses the kernel for a resize from the two pixel formats and the mode, and hands it a band of
 * destination rows; the pixel work itself is done by the kernels. The bilinear entry points check
 * the images and the band, then try the shortcut for NV images at a ratio of 4. Other requests are
 * packed into an ntiResizeParam and reach ntiResizeDispatch, which separates equal formats from
 * conversions. A combination without a kernel ends in kNtiUnsupported.
 */
#include "imgproc/nti_resize.h"

#include <cstdio>

#include "base/check.h"
#include "imgproc/nti_resize_kernels.h"
#include "imgproc/olmu_cv.h"
#include "ntiBase/nti_log.h"

namespace zarn {
namespace {

/// The formats whose plane 0 can stand for a gray image: NV12, NV21, YUV and YV12.
bool standsForGray(int format) {
    // This is a range test, so it holds only while the numbers of these formats stay consecutive.
    return format >= kVIFormatNV12 && format <= kVIFormatYV12;
}

// Fixes the argument order that the kernels share; extra arguments, such as the channel count, go
// last.
template <typename Kernel, typename... Extra>
int run(const ntiResizeParam& request, Kernel kernel, Extra... extra) {
    return kernel(request.memMgr, request.pSrcImg, request.pDstImg, request.lStartRow,
                  request.lEndRow, extra...);
}

/// The bilinear template, for a format without nearest neighbour.
template <typename T>
int bilinearOnly(const ntiResizeParam& request, int channels) {
    // Every mode but nearest ends in the bilinear kernel here, bicubic included.
    return request.mode == kNtiResizeNearest ? kNtiUnsupported
                                             : run(request, ntiResizeBilinearGeneric<T>, channels);
}

template <typename T>
int resizeOneChannel(const ntiResizeParam& request) {
    return request.mode == kNtiResizeNearest ? run(request, ntiResizeTypeNearest)
                                             : run(request, ntiResizeBilinearGeneric<T>, 1);
}

template <typename T, typename Bicubic>
int resizeThreeChannels(const ntiResizeParam& request, Bicubic bicubic) {
    // The bicubic kernels for three channels take no memory manager, so they cannot go through
    // run.
    return request.mode == kNtiResizeBicubic
               ? bicubic(request.pSrcImg, request.pDstImg, request.lStartRow, request.lEndRow)
               : bilinearOnly<T>(request, 3);
}

// Bicubic is not singled out here: resizeWithinFormat picks it off first for gray to gray, while a
// gray and YUV pair that asks for it gets the bilinear template.
int resizeLuma(const ntiResizeParam& request) {
    return request.mode == kNtiResizeBilinearQ12 ? run(request, ntiResizeBilinearGrayQ12)
                                                 : resizeOneChannel<uint8_t>(request);
}

int resizeWithinFormat(const ntiResizeParam& request) {
    const uint32_t mode = request.mode;
    // Looking at the source alone is enough, since ntiResizeDispatch comes here only when both
    // formats are equal.
    switch (request.pSrcImg->format) {
        case kVIFormatGray:
            return mode == kNtiResizeBicubic ? run(request, ntiResizeBicubicGray)
                                             : resizeLuma(request);
        case kVIFormatNV12:
        case kVIFormatNV21: return mode == 0 ? kNtiUnsupported : run(request, ntiResizeNVBilinear);
        case kVIFormatP010:
        case kVIFormatP016:
            return mode == kNtiResizeNearest ? kNtiUnsupported
                                             : run(request, ntiResizeP010Bilinear);
        case kVIFormatB8G8R8:
        case kVIFormatR8G8B8: return resizeThreeChannels<uint8_t>(request, ntiResizeBicubicC3);
        case kVIFormatB8G8R8A8:
        case kVIFormatA8R8G8B8:
        case kVIFormatR8G8B8A8: return bilinearOnly<uint8_t>(request, 4);
        case kVIFormatGrayS16: return resizeOneChannel<int16_t>(request);
        case kVIFormatGrayU16: return resizeOneChannel<uint16_t>(request);
        case kNtiFormatU16C3First:
        case kNtiFormatU16C3Second:
            return resizeThreeChannels<uint16_t>(request, ntiResizeBicubicC3U16);
        case kNtiFormatU16C4First:
        case kNtiFormatU16C4Second:
        case kVIFormatRawUnpacked14C4: return bilinearOnly<uint16_t>(request, 4);
        // Signed and unsigned samples need their own instantiations, because a value from 2^31 on
        // would read as negative through int32_t.
        case kVIFormatGrayS32: return bilinearOnly<int32_t>(request, 1);
        case kVIFormatGrayU32: return bilinearOnly<uint32_t>(request, 1);
        case kNtiFormatS32C3: return bilinearOnly<int32_t>(request, 3);
        case kNtiFormatS32C4: return bilinearOnly<int32_t>(request, 4);
        default: return kNtiUnsupported;
    }
}

int resizeAcrossFormats(const ntiResizeParam& request) {
    const int from = request.pSrcImg->format;
    const int to = request.pDstImg->format;
    // Such a pair is resized as one 8-bit channel, in either direction.
    if ((standsForGray(from) && to == kVIFormatGray) ||
        (from == kVIFormatGray && standsForGray(to))) {
        return resizeLuma(request);
    }
    // This conversion has one kernel, which runs whatever the mode.
    if (from == kVIFormatR8G8B8A8 && to == kVIFormatB8G8R8) {
        return run(request, ntiResizeBilinearRGBA8888toBGR888);
    }
    std::puts("unsupported mode");
    return kNtiUnsupported;
}

// Equal formats are required, so NV12 to NV21 fails this test and is later refused by
// resizeAcrossFormats.
bool isQuarterOfNV(const ntiImage& src, const ntiImage& dst) {
    return isSemiPlanar8(src.format) && dst.format == src.format &&
           hasRatio(src.size(), dst.size(), 4) && dst.width >= kMinExactWidth;
}

// Both images are taken by value, so setting their format to gray does not reach the caller. The
// chroma views are made before that, while the images still carry their NV format. Chroma has half
// the rows, which is why the band must have even ends: luma rows 10 to 20 go with chroma rows 5 to
// 10. When the chroma kernel fails, luma is not started.
int resizeToQuarter(ntiImage src, ntiImage dst, RowBand band) {
    const ntiImage srcChroma = chromaView(src);
    ntiImage dstChroma = chromaView(dst);
    NTI_RETURN_IF_ERROR(ntiResizeQuarterUVV1(&srcChroma, &dstChroma, band.start / 2, band.end / 2));
    src.format = dst.format = kVIFormatGray;
    NTI_RETURN_IF_ERROR(ntiResizeQuarterGrayV1(&src, &dst, band.start, band.end));
    return kNtiOk;
}

}  // namespace

int olmuResizeBilinear(const ntiImage* src, ntiImage* dst, void* memMgr) {
    return ntiResizeBilinearV2(src, dst, memMgr);
}

// The images come first, because the band test reads dst->height and a null image must be refused
// before that. A row above INT32_MAX turns negative in the conversion to int and so falls outside
// the image.
int checkResizeRequest(const ntiImage* src, const ntiImage* dst, int startRow, int endRow) {
    NTI_RETURN_IF_ERROR(ntiImageCheckPlanes(src));
    NTI_RETURN_IF_ERROR(ntiImageCheckPlanes(dst));
    NTI_RETURN_IF_ERROR(ntiCheckStartRowEndRow(dst->height, startRow, endRow));
    return kNtiOk;
}

int ntiResizeBilinearV2(const ntiImage* src, ntiImage* dst, void* memMgr) {
    // These checks refuse null before dst->height is read below; the planes are looked at more
    // closely in ntiResizeBilinearRowsV2.
    NTI_RETURN_IF_ERROR(ntiImageCheck(src));
    NTI_RETURN_IF_ERROR(ntiImageCheck(dst));
    return ntiResizeBilinearRowsV2(src, dst, 0, dst->height, memMgr);
}

int ntiResizeBilinearRowsV2(const ntiImage* src, ntiImage* dst, uint32_t startRow, uint32_t endRow,
                            void* memMgr) {
    if (!src || !dst) {
        return kNtiInvalidParam;
    }
    // The quarter path does not pass through ntiResizeRows, so this is the only check of the band
    // that it gets.
    ZARN_RETURN_IF_ERROR(checkResizeRequest(src, dst, startRow, endRow));
    return isQuarterOfNV(*src, *dst)
               ? resizeToQuarter(*src, *dst, bandOf(startRow, endRow).alignedTo(2))
               : ntiResizeRows(src, dst, kNtiResizeBilinear, startRow, endRow, memMgr);
}

int ntiResizeRows(const ntiImage* src, ntiImage* dst, uint32_t mode, uint32_t startRow,
                  uint32_t endRow, void* memMgr) {
    ZARN_RETURN_IF_ERROR(checkResizeRequest(src, dst, startRow, endRow));
    const ntiResizeParam param{src, dst, mode, startRow, endRow, memMgr};
    return ntiResizeDispatch(&param);
}

// Expects both images to be non-null and already checked, as ntiResizeRows ensures. Only the upper
// limit of the rows is tested here; an empty or reversed band has to be refused by the caller. The
// comparison is unsigned, so a negative row that was converted on the way in counts as too large.
int ntiResizeDispatch(const ntiResizeParam* param) {
    if (!param || std::max(param->lStartRow, param->lEndRow) >
                      static_cast<uint32_t>(param->pDstImg->height)) {
        return kNtiInvalidParam;
    }
    return param->pSrcImg->format == param->pDstImg->format ? resizeWithinFormat(*param)
                                                            : resizeAcrossFormats(*param);
}

}  // namespace zarn
