#include "imgproc/nti_image.h"

#include <algorithm>
#include <array>

#include "base/numeric.h"
#include "imgproc/nti_memory.h"
#include "ntiBase/nti_log.h"

namespace zarn {
namespace {

using enum ntiLayout;

/// Which of the image functions serve a format, beyond its length.
enum Service {
    kLaidOut = 1,    ///< ntiImageCreateV1
    kChecked = 2,    ///< ntiImageCheck looks at its planes
    kAllocated = 4,  ///< ntiImageAllocate
    kAll = kLaidOut | kChecked | kAllocated,
};

struct FormatRow {
    std::array<int, 3> codes;  ///< filled up with 0, which is no format
    int bytesPerPixel;
    int bytesPerSample;
    ntiLayout layout;
    int services;
    const char* evenName = nullptr;  ///< its name in messages, when its sizes must be even
};

constexpr const char* k420Names = "NV12/NV21/I420/YV12";

// clang-format off
constexpr FormatRow kFormats[] = {
    {{kVIFormatGray}, 1, 1, kPacked, kAll},
    {{kVIFormatNV12, kVIFormatNV21}, 1, 1, kSemiPlanar, kAll, k420Names},
    {{kVIFormatB8G8R8, kVIFormatR8G8B8, 33}, 3, 1, kPacked, kAll},
    {{kVIFormatGrayS16, kVIFormatGrayU16, 44}, 2, 2, kPacked, kAll},
    {{kNtiFormatChromaU8}, 2, 1, kPacked, kLaidOut | kChecked},
    {{12289}, 2, 1, kPacked, kLaidOut},
    {{kVIFormatB8G8R8A8, kVIFormatA8R8G8B8, kVIFormatR8G8B8A8}, 4, 1, kPacked, kAll},
    {{kVIFormatGrayS32, kVIFormatGrayU32, kVIFormatGrayFLOAT}, 4, 4, kPacked, kAll},
    {{kNtiFormatChromaU16}, 4, 2, kPacked, kLaidOut | kChecked},
    {{kNtiFormatU16C3First, kNtiFormatU16C3Second}, 6, 2, kPacked, kLaidOut},
    {{kNtiFormatU16C4First, kNtiFormatU16C4Second, kVIFormatRawUnpacked14C4}, 8, 2, kPacked, kAll},
    {{26}, 8, 1, kPacked, kAll},
    {{36, 42, 47}, 8, 1, kPacked, kLaidOut | kChecked},
    {{kNtiFormatS32C3, 45}, 12, 4, kPacked, kLaidOut | kChecked},
    {{kNtiFormatS32C4}, 16, 4, kPacked, kLaidOut | kChecked},
    {{kNtiFormatNV12U16, kNtiFormatNV21U16}, 2, 2, kSemiPlanar, kAll, "NV12_U16/NV21_U16"},
    {{kVIFormatP010, kVIFormatP016}, 2, 2, kSemiPlanar, kLaidOut | kChecked, "P010/P016"},
    {{kNtiFormatNV21Float}, 4, 4, kSemiPlanar, kLaidOut | kChecked, "NV21_FLOAT"},
    {{kVIFormatI420, kVIFormatYV12}, 1, 1, kPlanar420, kAll, k420Names},
    {{kVIFormatYUV, 34, 35}, 1, 1, kPlanar444, kAll},
    {{46}, 2, 2, kPlanar444, kLaidOut},
    {{37}, 4, 4, kPlanar444, 0},
};
// clang-format on

constexpr FormatRow kUnknownFormat = {{}, 1, 1, kUnknown, 0};

const FormatRow& rowOf(int format) {
    const auto* row = std::ranges::find_if(kFormats, [format](const FormatRow& candidate) {
        return format != 0 && std::ranges::count(candidate.codes, format) > 0;
    });
    return row != std::end(kFormats) ? *row : kUnknownFormat;
}

/// The size of a layout's further planes is that of plane 0, shifted right.
struct Planes {
    int count;
    int columnShift;
    int rowShift;
    float factor;  ///< all planes over plane 0
};

constexpr Planes planesOf(ntiLayout layout) {
    switch (layout) {
        case kSemiPlanar: return {2, 0, 1, 1.5f};
        case kPlanar420: return {3, 1, 1, 1.5f};
        case kPlanar444: return {3, 0, 0, 3.0f};
        default: return {1, 0, 0, 1.0f};
    }
}

/// False, after a message, for an odd size of a format that needs even ones.
bool suitsFormat(int width, int height, const FormatRow& row) {
    NTI_REQUIRE(!row.evenName || (width % 2 == 0 && height % 2 == 0), false,
                "[ntiGetImageMemLen] width/height must be even for %s, width=%d, height=%d",
                row.evenName, width, height);
    return true;
}

bool hasPlanes(const ntiImage& image, const FormatRow& row) {
    if (row.layout == kUnknown) {
        return image.data[0] != nullptr;
    }
    const Planes planes = planesOf(row.layout);
    for (int i = 0; i < planes.count; ++i) {
        const int rowBytes = (row.bytesPerPixel * image.width) >> (i > 0 ? planes.columnShift : 0);
        if (!image.data[i] || image.stride[i] < rowBytes) {
            return false;
        }
    }
    return true;
}

bool hasAlignedSamples(const ntiImage& image, const FormatRow& row) {
    for (int i = 0; i < planesOf(row.layout).count; ++i) {
        if ((reinterpret_cast<uintptr_t>(image.data[i]) | image.stride[i]) % row.bytesPerSample !=
            0) {
            return false;
        }
    }
    return true;
}

int checkImage(const ntiImage* image, bool forKernel) {
    NTI_REQUIRE(image, kNtiInvalidParam, "[ntiImageCheck] invalid param: pntiImg is NULL");
    const auto& [format, width, height, data, stride] = *image;
    const FormatRow& row = rowOf(format);
    const bool needsPlanes = forKernel || (row.services & kChecked) != 0;
    NTI_REQUIRE(
        suitsFormat(width, height, row) && std::min(width, height) >= 1 &&
            std::max(width, height) <= kNtiMaxSide && (!needsPlanes || hasPlanes(*image, row)) &&
            (!forKernel || hasAlignedSamples(*image, row)),
        kNtiInvalidParam,
        "%s %d,ntiImage.format = %d,width = %d,height = %d,stride[0]=%d,stride[1]=%d,"
        "stride[2]=%d,data[0]=%p,data[1]=%p,data[2]=%p\n",
        "ntiImageCheck", __LINE__, format, width, height, stride[0], stride[1], stride[2],
        static_cast<void*>(data[0]), static_cast<void*>(data[1]), static_cast<void*>(data[2]));
    return kNtiOk;
}

/// The block that an image needs.
struct Extent {
    int width = 0;
    int height = 0;
    int length = 0;
};

Extent extentOf(int width, int height, int format, int padW, int padH) {
    Extent extent;
    int bpp = 1;
    float factor = 1;
    extent.length = ntiGetImageMemLen(width, height, format, padW, padH, &extent.width,
                                      &extent.height, &bpp, &factor);
    return extent;
}

/// Sets the strides, and the planes one after the other in `block` unless that is null.
void layOut(ntiImage& image, const Extent& extent, uint8_t* block) {
    const FormatRow& row = rowOf(image.format);
    const Planes planes = planesOf(row.layout);
    for (int i = 0; i < planes.count; ++i) {
        image.stride[i] = (row.bytesPerPixel * extent.width) >> (i > 0 ? planes.columnShift : 0);
        image.data[i] = block;
        if (block) {
            block += image.stride[i] * (extent.height >> (i > 0 ? planes.rowShift : 0));
        }
    }
}

void skipPadding(ntiImage& image, int padW, int padH) {
    const FormatRow& row = rowOf(image.format);
    const Planes planes = planesOf(row.layout);
    for (int i = 0; i < planes.count; ++i) {
        image.data[i] += image.stride[i] * (padH >> (i > 0 ? planes.rowShift : 0)) +
                         row.bytesPerPixel * (padW >> (i > 0 ? planes.columnShift : 0));
    }
}

/// The record without planes that a refused request returns, and leaves in `full`.
ntiImage refuse(const ntiImage& image, ntiImage* full) {
    if (full) {
        *full = image;
    }
    return image;
}

/// The 4:2:2 formats are known to ntiImageAllocate alone.
ntiImage allocate422(int width, int height, int format) {
    if (width % 2 != 0) {
        return {format, width, height};
    }
    const int64_t pixels = int64_t{std::max(width, 0)} * height;
    uint8_t* block = allocateGuarded<uint8_t>(2 * pixels).release();
    return block ? ntiImage{format, width, height, {block, block + pixels}, {width, width}}
                 : ntiImage{};
}

}  // namespace

ntiFormat ntiFormatOf(int format) {
    const FormatRow& row = rowOf(format);
    return {row.bytesPerPixel, row.layout};
}

int ntiImageCheck(const ntiImage* image) {
    return checkImage(image, false);
}

int ntiImageCheckPlanes(const ntiImage* image) {
    return checkImage(image, true);
}

int ntiCheckStartRowEndRow(int height, int startRow, int endRow) {
    NTI_REQUIRE(
        startRow >= 0 && startRow < endRow && endRow <= std::min(height, kNtiMaxSide),
        kNtiInvalidParam,
        "ntiCheckStartRowEndRow: invalid params, s32Height=%d s32StartRow=%d s32EndRow=%d\n",
        height, startRow, endRow);
    return kNtiOk;
}

int ntiGetImageMemLen(int width, int height, int format, int padW, int padH, int* alignedW,
                      int* alignedH, int* bpp, float* factor) {
    constexpr int kPaddedRowPixels = 8;  // a padded row is a multiple of this
    const int64_t columns =
        padW == 0 ? width : roundUp(width + int64_t{2} * padW, kPaddedRowPixels);
    const int64_t rows = height + int64_t{2} * padH;
    *alignedW = saturate<int>(columns);
    *alignedH = saturate<int>(rows);

    const FormatRow& row = rowOf(format);
    if (row.layout != kUnknown) {
        *bpp = row.bytesPerPixel;
        *factor = planesOf(row.layout).factor;
    }
    if (!suitsFormat(width, height, row) || std::min(width, height) < 1 ||
        std::min(padW, padH) < 0) {
        return 0;
    }
    // A double is exact for every length that fits.
    const double length = static_cast<double>(columns) * static_cast<double>(rows) *
                          row.bytesPerPixel * planesOf(row.layout).factor;
    return length <= INT32_MAX ? static_cast<int>(length) : 0;
}

ntiImage ntiImageCreateV1(int width, int height, int format, int padW, int padH, ntiImage* full,
                          uint8_t* buffer, int bufferLength) {
    ntiImage image{format, width, height};
    const Extent extent = extentOf(width, height, format, padW, padH);
    NTI_REQUIRE(extent.length > 0 && (!buffer || extent.length <= bufferLength),
                refuse(image, full), "[ntiImageCreateV1] invalid param: s32MemLen=%d, s32BufLen=%d",
                extent.length, bufferLength);

    if (rowOf(format).services & kLaidOut) {
        auto* block = buffer ? buffer : static_cast<uint8_t*>(ntiMalloc(extent.length));
        if (!block) {
            NTI_LOGE("[ntiImageCreateV1] failed to allocate memory, size=%d", extent.length);
        }
        layOut(image, extent, block);
        if (full) {
            *full = image;
        }
    }
    if (full) {
        full->width = width + 2 * padW;
        full->height = height + 2 * padH;
    }
    if (!image.data[0]) {
        return {};
    }
    skipPadding(image, padW, padH);
    return image;
}

ntiImage ntiImageCreateV2(void* memMgr, int width, int height, int format, int padW, int padH,
                          ntiImage* full) {
    const ntiImage planeless{format, width, height};
    NTI_REQUIRE(width >= 1 && height >= 1, refuse(planeless, full),
                "[ntiImageCreateV2] invalid param: width=%d, height=%d", width, height);

    const int length = extentOf(width, height, format, padW, padH).length;
    auto* block = static_cast<uint8_t*>(
        ntiMemMgrAlloc(memMgr, length, 0, 0, "olmuCV_3_1_43_11_ntiImageCreateV2", __LINE__));
    NTI_REQUIRE(block, planeless, "[ntiImageCreateV2] failed to allocate memory, size=%d", length);

    const ntiImage image = ntiImageCreateV1(width, height, format, padW, padH, full, block, length);
    if (!image.data[0]) {
        NTI_LOGE("[ntiImageCreateV2] ntiImageCreateV1 returned NULL");
        ntiMemMgrFree(memMgr, block);
    }
    return image;
}

ntiImage ntiImageCreate(void* memMgr, int width, int height, int format) {
    return ntiImageCreateV2(memMgr, width, height, format, 0, 0, nullptr);
}

int ntiImageFreeV2(void* memMgr, ntiImage* image) {
    NTI_REQUIRE(image, kNtiInvalidParam, "ntiImageFreeV2: null pntiImg\n");
    NTI_REQUIRE(image->data[0], kNtiInvalidParam, "ntiImageFreeV2: data[0] is NULL\n");
    ntiMemMgrFree(memMgr, image->data[0]);
    image->data[0] = nullptr;
    return kNtiOk;
}

int ntiImageFree(void* memMgr, ntiImage* image) {
    return ntiImageFreeV2(memMgr, image);
}

ntiImage ntiImageAllocate(int width, int height, int format) {
    if (format == kNtiFormat422First || format == kNtiFormat422Second) {
        return allocate422(width, height, format);
    }
    const FormatRow& row = rowOf(format);
    if (!(row.services & kAllocated)) {
        return {};
    }
    ntiImage image{format, width, height};
    if (row.evenName && (width % 2 != 0 || height % 2 != 0)) {
        return image;
    }
    const Extent extent = extentOf(width, height, format, 0, 0);
    auto* block = static_cast<uint8_t*>(ntiMalloc(extent.length));
    if (!block) {
        return {};
    }
    layOut(image, extent, block);
    return image;
}

int ntiImageRelease(ntiImage* image) {
    if (!image || !image->data[0]) {
        return kNtiInvalidParam;
    }
    ntiFree(image->data[0]);
    image->data[0] = nullptr;
    return kNtiOk;
}

}  // namespace zarn
