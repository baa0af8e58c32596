#include <cstdio>
#include <optional>

#include "imgproc/nti_image.h"
#include "imgproc/nti_kernels.h"
#include "imgproc/nti_memory.h"
#include "imgproc/olmu_cv.h"
#include "ntiBase/nti_log.h"
#include "ntiBase/nti_morphology.h"

namespace zarn {
namespace {

std::optional<Sample> sampleOf(int format) {
    switch (format) {
        case kVIFormatGray: return Sample::kU8;
        case kVIFormatGrayU16: return Sample::kU16;
        case kVIFormatGrayS16: return Sample::kS16;
        default: return std::nullopt;
    }
}

int filter3x3(const ntiImage* src, const ntiImage* dst, Extreme extreme, const char* name) {
    NTI_RETURN_IF_ERROR(ntiImageCheckPlanes(src));
    NTI_RETURN_IF_ERROR(ntiImageCheckPlanes(dst));
    NTI_REQUIRE(src->size() == dst->size() && src->format == dst->format, kNtiInvalidParam,
                "%s: dimension/format mismatch, src=%dx%d fmt=%d, dst=%dx%d fmt=%d\n", name,
                src->width, src->height, src->format, dst->width, dst->height, dst->format);
    if (src->width < 2 || src->height < 2) {
        if (extreme == Extreme::kMaximum) {
            NTI_LOGE("%s: dimension too small, width=%d, height=%d\n", name, src->width,
                     src->height);
        }
        return kNtiUnfitImage;
    }
    const std::optional<Sample> sample = sampleOf(src->format);
    if (!sample) {
        std::puts("unsupported image format");
        return kNtiUnfitImage;
    }

    const Rows<const uint8_t> rows = planeRows(*src);
    const auto scratch = allocateGuarded<uint8_t>(extremeScratchBytes(rows.width()));
    NTI_RETURN_IF_NULL(scratch);
    ZARN_SIMD(extreme3x3)(extreme, *sample, rows, planeRows(*dst), scratch.get());
    return kNtiOk;
}

}  // namespace

int ntiFilterErode3x3(const ntiImage* src, ntiImage* dst) {
    return filter3x3(src, dst, Extreme::kMinimum, __func__);
}

int ntiFilterDilate3x3(const ntiImage* src, ntiImage* dst) {
    return filter3x3(src, dst, Extreme::kMaximum, __func__);
}

int olmuFilterErode3x3(const ntiImage* src, ntiImage* dst) {
    return ntiFilterErode3x3(src, dst);
}

int olmuFilterDilate3x3(const ntiImage* src, ntiImage* dst) {
    return ntiFilterDilate3x3(src, dst);
}

}  // namespace zarn
