#include <limits>

#include "imgproc/nti_image.h"
#include "imgproc/nti_kernels.h"
#include "imgproc/nti_memory.h"
#include "imgproc/olmu_cv.h"
#include "ntiBase/nti_boxblur.h"
#include "ntiBase/nti_log.h"

namespace zarn {
namespace {

constexpr VSize kMinSize{32, 24};

bool holdsWindow(const ntiImage& image, WindowBand band) {
    const int64_t side = int64_t{2} * band.radius + 1;
    return band.radius >= 1 && image.width >= kMinSize.width && image.height >= kMinSize.height &&
           side <= image.width && side < band.end - band.start;
}

template <typename T>
bool windowSumFits(int radius) {
    const int64_t side = 2 * radius + 1;
    return side * side * std::numeric_limits<T>::max() <= INT32_MAX;
}

GuardedArray<int32_t> allocateScratch(const ntiImage& image, WindowBand band) {
    return allocateGuarded<int32_t>(windowScratchWords(image.width, band.radius));
}

template <typename T>
int blur(const ntiImage& src, const ntiImage& dst, WindowBand band) {
    const auto scratch = allocateScratch(src, band);
    NTI_RETURN_IF_NULL(scratch);
    boxBlurRows<T>(planeRows<T>(src), planeRows<T>(dst), band, scratch.get());
    return kNtiOk;
}

}  // namespace

int ntiBoxBlurGrayRowsV1(const ntiImage* src, ntiImage* dst, int radius, int start, int end) {
    NTI_REQUIRE(src && dst, kNtiInvalidParam, "[ntiBoxBlurGrayRowsV1] null pointer parameters");
    NTI_REQUIRE(radius >= 1, kNtiInvalidParam, "[ntiBoxBlurGrayRowsV1] invalid radius: %d", radius);
    NTI_REQUIRE(src->data[0] != dst->data[0], kNtiInvalidParam,
                "[ntiBoxBlurGrayRowsV1] src and dst data cannot be same");
    NTI_RETURN_IF_ERROR(ntiImageCheckPlanes(src));
    NTI_RETURN_IF_ERROR(ntiImageCheckPlanes(dst));
    NTI_RETURN_IF_ERROR(ntiCheckStartRowEndRow(dst->height, start, end));
    const WindowBand band{radius, start, end};
    NTI_REQUIRE(holdsWindow(*src, band), kNtiUnsupported,
                "[ntiBoxBlurGrayRowsV1] image too small for radius");
    if (dst->format != src->format || dst->size() != src->size()) {
        return kNtiInvalidParam;
    }

    switch (src->format) {
        case kVIFormatGray: return blur<uint8_t>(*src, *dst, band);
        case kVIFormatGrayU16:
            NTI_REQUIRE(windowSumFits<uint16_t>(radius), kNtiUnsupported,
                        "[ntiBoxBlurGrayRowsV1] U16 radius calculation overflow");
            NTI_RETURN_IF_ERROR(blur<uint16_t>(*src, *dst, band));
            return kNtiOk;
        case kVIFormatGrayS16:
            NTI_REQUIRE(windowSumFits<int16_t>(radius), kNtiUnsupported,
                        "[ntiBoxBlurGrayRowsV1] S16 radius calculation overflow");
            NTI_RETURN_IF_ERROR(blur<int16_t>(*src, *dst, band));
            return kNtiOk;
        default: return kNtiInvalidParam;
    }
}

int ntiBoxBlurGrayV1(const ntiImage* src, ntiImage* dst, int radius) {
    return src && dst ? ntiBoxBlurGrayRowsV1(src, dst, radius, 0, src->height) : kNtiInvalidParam;
}

int ntiImgExpandRowV2(const ntiImage* src, ntiImage* dst, int radius, int value, int fill,
                      int start, int end) {
    NTI_RETURN_IF_ERROR(ntiImageCheckPlanes(src));
    NTI_RETURN_IF_ERROR(ntiImageCheckPlanes(dst));
    NTI_RETURN_IF_ERROR(ntiCheckStartRowEndRow(dst->height, start, end));
    const WindowBand band{radius, start, end};
    NTI_REQUIRE(holdsWindow(*src, band), kNtiUnsupported,
                "[ntiImgExpandRowV2] image dimensions too small or invalid radius");
    NTI_REQUIRE(
        src->format == kVIFormatGray && dst->format == kVIFormatGray && src->size() == dst->size(),
        kNtiInvalidParam, "[ntiImgExpandRowV2] unsupported format or size mismatch");

    if (value < 0 || value > UINT8_MAX) {  // no pixel can hold it
        fillRows(planeRows(*dst).band(start, end - start), static_cast<uint8_t>(fill));
        return kNtiOk;
    }
    const auto scratch = allocateScratch(*src, band);
    NTI_RETURN_IF_NULL(scratch);
    expandRows(planeRows(*src), planeRows(*dst), band, static_cast<uint8_t>(value),
               static_cast<uint8_t>(fill), scratch.get());
    return kNtiOk;
}

int ntiImgExpandV2(const ntiImage* src, ntiImage* dst, int radius, int value, int fill) {
    NTI_REQUIRE(src && dst, kNtiInvalidParam, "[ntiImgExpandV2] null pointer parameters");
    return ntiImgExpandRowV2(src, dst, radius, value, fill, 0, src->height);
}

int olmuBoxBlur(const ntiImage* src, ntiImage* dst, int radius) {
    return ntiBoxBlurGrayV1(src, dst, radius);
}

int olmuImgExpand(const ntiImage* src, ntiImage* dst, int radius, int value, int fill) {
    return ntiImgExpandV2(src, dst, radius, value, fill);
}

}  // namespace zarn
