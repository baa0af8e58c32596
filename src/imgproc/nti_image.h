#pragma once

// The kernels' pixel formats, and how their images are checked, laid out, created and freed.

#include "base/rows.h"
#include "ntiBase/nti_types.h"

namespace zarn {

/// The largest width and height that the kernels take.
constexpr int kNtiMaxSide = 32760;

/// Formats that only the kernels know, beside the VIFormat numbers. Further ones, which no kernel
/// tells apart, stand in the format table by their number.
enum ntiFormatCode {
    kNtiFormatNV12U16 = 10,
    kNtiFormatNV21U16 = 11,
    kNtiFormatS32C3 = 38,  ///< three signed 32-bit samples to a pixel
    kNtiFormatS32C4 = 39,
    kNtiFormatNV21Float = 40,
    kNtiFormatChromaU8 = 41,   ///< an interleaved 8-bit chroma pair as one pixel
    kNtiFormatChromaU16 = 43,  ///< an interleaved 16-bit chroma pair as one pixel
    // Each of these layouts has two codes, which the kernels treat alike.
    kNtiFormat422First = 50,  ///< luma, then interleaved chroma at half width
    kNtiFormat422Second = 51,
    kNtiFormatU16C4First = 52,
    kNtiFormatU16C4Second = 53,
    kNtiFormatU16C3First = 54,
    kNtiFormatU16C3Second = 55,
};

constexpr bool isSemiPlanar8(int format) {
    return format == kVIFormatNV12 || format == kVIFormatNV21;
}

enum class ntiLayout {
    kUnknown,
    kPacked,      ///< one plane
    kSemiPlanar,  ///< luma, then chroma pairs at half size
    kPlanar420,   ///< luma, then two chroma planes at half size
    kPlanar444,   ///< three planes of full size
};

struct ntiFormat {
    int bytesPerPixel;  ///< in plane 0
    ntiLayout layout;
};

ntiFormat ntiFormatOf(int format);

/// A plane of a checked image as rows of T: bytes, samples or whole pixels.
template <typename T = uint8_t>
Rows<T> planeRows(const ntiImage& image, int plane = 0) {
    const auto [bytesPerPixel, layout] = ntiFormatOf(image.format);
    const bool halfWidth = plane > 0 && layout == ntiLayout::kPlanar420;
    const bool halfHeight = plane > 0 && layout != ntiLayout::kPlanar444;
    const int rowBytes = bytesPerPixel * image.width / (halfWidth ? 2 : 1);
    return {reinterpret_cast<T*>(image.data[plane]), static_cast<int>(rowBytes / sizeof(T)),
            image.height / (halfHeight ? 2 : 1), image.stride[plane]};
}

// ---- Checks; each gives 0, or 3 after a message ------------------------------------------------

/// The size, and the planes and strides of the common formats. Null is refused.
int ntiImageCheck(const ntiImage* image);

/// ntiImageCheck for an image whose pixels are about to be touched: it also looks at the planes and
/// strides of the rare formats, and wants wide samples aligned. This is the check that kernels
/// make.
int ntiImageCheckPlanes(const ntiImage* image);

/// Whether [startRow, endRow) is a band of at least one row inside the image.
int ntiCheckStartRowEndRow(int height, int startRow, int endRow);

// ---- Creation; a failure gives a record whose data[0] is null ----------------------------------

/// The bytes of an image with padW columns and padH rows added on each side. It is 0 for an odd
/// size of a 4:2:0 format, and when there is no such length or an int cannot hold it. `bpp` and
/// `factor`, the size of all planes over that of plane 0, are left alone for an unknown format.
int ntiGetImageMemLen(int width, int height, int format, int padW, int padH, int* alignedW,
                      int* alignedH, int* bpp, float* factor);

/// Lays an image out over `buffer`, or over a new guarded block when that is null. `full`, when
/// given, receives the image with its padding, whose plane 0 is the start of the block.
ntiImage ntiImageCreateV1(int width, int height, int format, int padW, int padH, ntiImage* full,
                          uint8_t* buffer, int bufferLength);

/// The same over a block from the memory manager. A padded image is freed through `full`.
ntiImage ntiImageCreateV2(void* memMgr, int width, int height, int format, int padW, int padH,
                          ntiImage* full);
ntiImage ntiImageCreate(void* memMgr, int width, int height, int format);
int ntiImageFreeV2(void* memMgr, ntiImage* image);
int ntiImageFree(void* memMgr, ntiImage* image);

/// An image without padding in a guarded block.
ntiImage ntiImageAllocate(int width, int height, int format);
int ntiImageRelease(ntiImage* image);

}  // namespace zarn
