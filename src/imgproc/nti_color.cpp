#include "imgproc/nti_image.h"
#include "imgproc/nti_kernels.h"
#include "imgproc/olmu_cv.h"
#include "ntiBase/nti_color_base.h"
#include "ntiBase/nti_log.h"

namespace zarn {
namespace {

/// Converts the row pairs of a band between images that have passed their checks.
int convertBand(const ntiImage& src, const ntiImage& dst, int start, int end) {
    const int firstPair = start / 2;
    const int pairs = end / 2 - firstPair;
    ZARN_SIMD(nvToColorRows)
    (planeRows(src).band(2 * firstPair, 2 * pairs), planeRows(src, 1).band(firstPair, pairs),
     src.format == kVIFormatNV12 ? ChromaOrder::kUV : ChromaOrder::kVU,
     planeRows(dst).band(2 * firstPair, 2 * pairs),
     dst.format == kVIFormatR8G8B8 ? ColorOrder::kRgb : ColorOrder::kBgr);
    return kNtiOk;
}

bool haveOneEvenSize(const ntiImage& src, const ntiImage& dst) {
    return src.size() == dst.size() && src.width >= 2 && src.height >= 2 && src.width % 2 == 0 &&
           src.height % 2 == 0;
}

}  // namespace

int ntiColorNV21toBGR888u8Rows(const ntiImage* src, ntiImage* dst, int start, int end) {
    NTI_RETURN_IF_ERROR(ntiImageCheckPlanes(dst));
    NTI_RETURN_IF_ERROR(ntiImageCheckPlanes(src));
    NTI_RETURN_IF_ERROR(ntiCheckStartRowEndRow(src->height, start, end));
    NTI_REQUIRE(src->format == kVIFormatNV21 && dst->format == kVIFormatR8G8B8, kNtiInvalidParam,
                "[ntiColorNV21toBGR888u8Rows] format mismatch, nv21Fmt=%d bgrFmt=%d", src->format,
                dst->format);
    NTI_REQUIRE(haveOneEvenSize(*src, *dst), kNtiInvalidParam,
                "[ntiColorNV21toBGR888u8Rows] invalid dimension or row params");
    return convertBand(*src, *dst, start, end);
}

int ntiColorNV12toRGB888u8Rows(const ntiImage* src, ntiImage* dst, int start, int end) {
    if (!src || !dst || src->format != kVIFormatNV12 || dst->format != kVIFormatR8G8B8 ||
        !haveOneEvenSize(*src, *dst) || start < 0 || start / 2 >= end / 2 ||
        end / 2 > dst->height / 2) {
        return kNtiInvalidParam;
    }
    NTI_RETURN_IF_ERROR(ntiImageCheckPlanes(dst));
    NTI_RETURN_IF_ERROR(ntiImageCheckPlanes(src));
    return convertBand(*src, *dst, start, end);
}

int ntiColorNV21toBGR888u8RowsV1(const ntiImage* src, ntiImage* dst, int start, int end) {
    NTI_RETURN_IF_ERROR(ntiImageCheckPlanes(dst));
    NTI_RETURN_IF_ERROR(ntiImageCheckPlanes(src));
    NTI_RETURN_IF_ERROR(ntiCheckStartRowEndRow(dst->height, start, end));
    NTI_REQUIRE(
        haveOneEvenSize(*src, *dst), kNtiInvalidParam,
        "ntiColorNV21toBGR888u8RowsV1: dimension/alignment invalid, nv21=%dx%d, bgr=%dx%d\n",
        src->width, src->height, dst->width, dst->height);
    NTI_REQUIRE(src->format == kVIFormatNV21 && dst->format == kVIFormatB8G8R8, kNtiInvalidParam,
                "ntiColorNV21toBGR888u8RowsV1: format mismatch, nv21Fmt=%d, bgrFmt=%d\n",
                src->format, dst->format);
    return convertBand(*src, *dst, start, end);
}

int ntiColorNV21toRGB888u8V1(const ntiImage* src, ntiImage* dst) {
    NTI_REQUIRE(src && dst, kNtiInvalidParam, "[ntiColorNV21toRGB888u8V1] null pointer parameters");
    return ntiColorNV21toBGR888u8Rows(src, dst, 0, src->height);
}

int ntiColorNV12toRGB888u8V1(const ntiImage* src, ntiImage* dst) {
    return src ? ntiColorNV12toRGB888u8Rows(src, dst, 0, src->height) : kNtiInvalidParam;
}

int ntiColorNV21toBGR888u8V1(const ntiImage* src, ntiImage* dst) {
    NTI_REQUIRE(src && dst, kNtiInvalidParam,
                "ntiColorNV21toBGR888u8V1: invalid param, pu8c2Nv21=%p, pu8c1Bgr=%p\n",
                static_cast<const void*>(src), static_cast<void*>(dst));
    return ntiColorNV21toBGR888u8RowsV1(src, dst, 0, src->height);
}

int olmuColorNV21toRGB888(const ntiImage* nv21, ntiImage* rgb) {
    return ntiColorNV21toRGB888u8V1(nv21, rgb);
}

int olmuColorNV12toRGB888(const ntiImage* nv12, ntiImage* rgb) {
    return ntiColorNV12toRGB888u8V1(nv12, rgb);
}

int olmuColorNV21toBGR888(const ntiImage* nv21, ntiImage* bgr) {
    return ntiColorNV21toBGR888u8V1(nv21, bgr);
}

}  // namespace zarn
