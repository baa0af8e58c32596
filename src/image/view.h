#pragma once

// What can be asked of an image view, and the views that can be taken from it.

#include <array>
#include <string>

#include "base/rows.h"
#include "image/geometry.h"
#include "qel/pixel_format.h"

namespace zarn {

/// One pixel of a B8G8R8 or R8G8B8 image.
using Pixel3 = std::array<uint8_t, 3>;

/// 0 for the formats that are not handled pixel by pixel.
int getBytesPerPixel(int format);
std::string formatToString(int format);

/// The view as text for a log line.
std::string imageToString(const VImage& image);

/// The same text without an allocation.
std::array<char, 128> describeImage(const VImage& image);

constexpr bool isNV(int format) {
    return format == kVIFormatNV12 || format == kVIFormatNV21;
}

constexpr bool isRgbOrBgr(int format) {
    return format == kVIFormatR8G8B8 || format == kVIFormatB8G8R8;
}

/// A plane as rows of T: bytes, Pixel3, or the sample type of a 16-bit or float format.
template <typename T = uint8_t>
Rows<T> rowsOf(const VImage& image, int plane = 0) {
    const qel::PixelFormat format = qel::pixelFormat(image.format);
    return {reinterpret_cast<T*>(image.data[plane]),
            static_cast<int>(format.rowBytes(image.width) / sizeof(T)),
            static_cast<int>(format.rowCount(plane, image.height)), image.stride[plane]};
}

template <typename T = uint8_t>
Rows<T> rowsOf(const VImageF& image) {
    return rowsOf<T>(VImage::fromApiImage(image));
}

/// Memory without row padding as a one-plane image.
VImage packedImage(void* pixels, VSize size, int format);

/// Rows of bytes as a Gray image, such as the luma plane of a frame.
VImage grayImage(Rows<uint8_t> rows);

/// The part of an image inside `rect`, sharing its pixels. The box is clipped to the image; an
/// empty one, or a format that is neither packed nor NV12 or NV21, gives a view of size 0. Chroma
/// starts at the pair that holds the box's first pixel.
VImage crop(const VImage& image, const VRect& rect);

}  // namespace zarn
