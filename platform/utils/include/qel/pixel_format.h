#pragma once

#include <cstdint>

#include "qel/image.h"

namespace qel {

/// The largest width and height of an image that is handed in.
constexpr int kMaxImageSide = 32760;

/// How a pixel format lies in memory. All planes of a format have rows of the same byte length.
struct PixelFormat {
    int code;
    const char* name;
    int bytesPerPixel;   ///< 0 for the formats that are not handled pixel by pixel
    int planeNum;        ///< 0 for the formats without a known layout
    int rowBits;         ///< per pixel of a row
    int chromaRowShift;  ///< the further planes have one row per 2^shift rows of plane 0

    constexpr int64_t rowBytes(int width) const { return int64_t{width} * rowBits / 8; }

    constexpr int64_t rowCount(int plane, int height) const {
        const int shift = plane == 0 ? 0 : chromaRowShift;
        return (int64_t{height} + (1 << shift) - 1) >> shift;
    }
};

inline constexpr PixelFormat kPixelFormats[] = {
    {kVIFormatB8G8R8, "B8G8R8", 3, 1, 24, 0},
    {kVIFormatR8G8B8, "R8G8B8", 3, 1, 24, 0},
    {kVIFormatB8G8R8A8, "B8G8R8A8", 4, 1, 32, 0},
    {kVIFormatA8R8G8B8, "A8R8G8B8", 4, 1, 32, 0},
    {kVIFormatR8G8B8A8, "R8G8B8A8", 4, 1, 32, 0},
    {kVIFormatI420, "I420", 0, 3, 8, 2},
    {kVIFormatGray, "Gray", 1, 1, 8, 0},
    {kVIFormatNV12, "NV12", 1, 2, 8, 1},
    {kVIFormatNV21, "NV21", 1, 2, 8, 1},
    {kVIFormatYUV, "YUV", 0, 3, 8, 0},
    {kVIFormatYV12, "YV12", 0, 3, 8, 2},
    {kVIFormatGrayS32, "GrayS32", 4, 1, 32, 0},
    {kVIFormatGrayS16, "GrayS16", 2, 1, 16, 0},
    {kVIFormatGrayU32, "GrayS16", 4, 1, 32, 0},  // the name is the one that log readers know
    {kVIFormatGrayU16, "GrayU16", 2, 1, 16, 0},
    {kVIFormatGrayFLOAT, "GrayFLOAT", 4, 1, 32, 0},
    {kVIFormatB8G8R8_P, "B8G8R8_P", 0, 3, 8, 0},
    {kVIFormatR8G8B8_P, "R8G8B8_P", 0, 3, 8, 0},
    {kVIFormatR16G16B16_P, "R16G16B16_P", 0, 3, 16, 0},
    {kVIFormatR12G12B12P_P, "R12G12B12P_P", 0, 3, 12, 0},
    {kVIFormatR16G16B16, "R16G16B16", 6, 1, 48, 0},
    {kVIFormatRF32GF32BF32, "RF32GF32BF32", 12, 1, 96, 0},
    {kVIFormatYUV_422_SP, "YUV_422_SP", 0, 2, 8, 0},
    {kVIFormatYVU_422_SP, "YVU_422_SP", 0, 2, 8, 0},
    {kVIFormatYUYV_422, "YUYV_422", 0, 1, 16, 0},
    {kVIFormatYVYU_422, "YVYU_422", 0, 1, 16, 0},
    {kVIFormatP010, "P010", 0, 2, 16, 1},
    {kVIFormatP016, "P016", 0, 2, 16, 1},
    {kVIFormatUBWC, "UBWC", 0, 0, 0, 0},
    {kVIFormatRawUnpacked14C4, "RawUnpacked14C4", 0, 0, 0, 0},
};

constexpr PixelFormat pixelFormat(int code) {
    for (const PixelFormat& format : kPixelFormats) {
        if (format.code == code) {
            return format;
        }
    }
    return {code, "UNKNOWN", 0, 0, 0, 0};
}

/// Whether the record is consistent: a size within bounds, plane 0 and every other plane of its
/// format present, and no stride shorter than its row.
constexpr bool isWellFormed(const VImage& image) {
    if (image.width < 1 || image.width > kMaxImageSide || image.height < 1 ||
        image.height > kMaxImageSide || !image.data[0] || image.stride[0] < image.width) {
        return false;
    }
    const PixelFormat format = pixelFormat(image.format);
    for (int plane = 0; plane < format.planeNum; ++plane) {
        if (!image.data[plane] || image.stride[plane] < format.rowBytes(image.width)) {
            return false;
        }
    }
    return true;
}

}  // namespace qel
