// The rotation of an image's first plane.

#include "imgproc/nti_image.h"
#include "imgproc/nti_kernels.h"
#include "imgproc/olmu_cv.h"
#include "ntiBase/nti_log.h"
#include "ntiBase/nti_rotate.h"

namespace zarn {
namespace {

// Rotation handles plane 0 only, as one byte per pixel, so other formats are turned away. Chroma
// planes of the accepted ones are left untouched.
bool hasLumaPlane(int format) {
    return format == kVIFormatGray || isSemiPlanar8(format) || format == kVIFormatI420 ||
           format == kVIFormatYUV;
}

/// The part of the source that ends up in `count` destination rows from `start` on.
Rows<uint8_t> sourceOfBand(Rows<uint8_t> src, int degrees, int start, int count) {
    // Half a turn reverses the rows: of 100 source rows, the first 10 destination rows come from
    // rows 90 to 99.
    if (degrees == 180) {
        return src.band(src.height() - start - count, count);
    }
    // After a quarter turn, destination rows come from source columns. At 90 degrees they count
    // from the left, at 270 from the right: with width 100, start 10 and count 5, that is columns
    // 85 to 89.
    return src.window(degrees == 90 ? start : src.width() - start - count, 0, count, src.height());
}

}  // namespace

// Fills only the destination rows from start up to but excluding end, so separate calls can each
// do a band of the same picture.
int ntiRotate(const ntiImage* src, ntiImage* dst, int angle, int start, int end) {
    NTI_RETURN_IF_ERROR(ntiImageCheckPlanes(src));
    NTI_RETURN_IF_ERROR(ntiImageCheckPlanes(dst));
    NTI_REQUIRE(hasLumaPlane(src->format), kNtiUnsupported,
                "ntiRotate: unsupported src format=%d\n", src->format);
    NTI_REQUIRE(hasLumaPlane(dst->format), kNtiUnsupported,
                "ntiRotate: unsupported dst format=%d\n", dst->format);
    // Negative angles gain one full turn, so -90 becomes 270. Angles of 0 and 360 are refused, as
    // is anything still not 90, 180 or 270.
    const int degrees = angle < 0 ? angle + 360 : angle;
    NTI_REQUIRE(degrees == 90 || degrees == 180 || degrees == 270, kNtiInvalidParam,
                "ntiRotate: invalid angle=%d\n", angle);
    if (src->format != dst->format) {
        return kNtiUnfitImage;
    }
    // A quarter turn swaps the sides: a 640x480 source needs a 480x640 destination.
    const VSize turnedSize = degrees == 180 ? src->size() : VSize{src->height, src->width};
    if (start < 0 || start > end || end > dst->height || dst->size() != turnedSize) {
        return kNtiInvalidParam;
    }
    // An empty band passes all checks and succeeds without writing.
    if (start < end) {
        ZARN_SIMD(rotateRows)
        (sourceOfBand(planeRows(*src), degrees, start, end - start),
         planeRows(*dst).band(start, end - start), degrees);
    }
    return kNtiOk;
}

int ntiRotateYRestrictAngle(const ntiImage* src, ntiImage* dst, int angle) {
    // Null must be caught here, because dst->height is read before ntiRotate makes its own checks.
    NTI_REQUIRE(src && dst, kNtiInvalidParam,
                "ntiRotateYRestrictAngle: null pointer, pSrcImg=%p, pDstImg=%p\n",
                static_cast<const void*>(src), static_cast<void*>(dst));
    return ntiRotate(src, dst, angle, 0, dst->height);
}

int olmuRotateYRestrictAngle(const ntiImage* src, ntiImage* dst, int angle) {
    return ntiRotateYRestrictAngle(src, dst, angle);
}

}  // namespace zarn
