/*
 * Lays out, allocates and frees images whose planes lie back to back in one block. planLayout
 * computes strides and sizes, createImg allocates and sets the plane pointers, and createImgDesc
 * and createImage repackage the result as a plain view or an owning record. Release runs through
 * deleteImg, which frees data[0] and with it all planes. It must be given the allocator that made
 * the block, which is why the owning record stores it.
 */
#include "image/qel_image_ops.h"

#include <cstdlib>

#include "base/check.h"
#include "base/numeric.h"
#include "image/view.h"

namespace zarn {
namespace {

constexpr int kStrideAlignment = 8;

/// Fills in all but the plane pointers. False when the image would be empty or too large.
bool planLayout(const qel::PixelFormat& format, VSize size, VImageLayout& layout) {
    if (format.planeNum == 0 || size.width < 1 || size.height < 1) {
        return false;
    }
    // A row of 303 bytes gets a stride of 304. The sum is kept in 64 bits until the size check has
    // passed.
    const int64_t stride = roundUp(format.rowBytes(size.width), kStrideAlignment);
    int64_t rows = 0;
    for (int plane = 0; plane < format.planeNum; ++plane) {
        // Every plane gets the same stride. A stride too large for 32 bits is capped here, and the
        // check after the loop then refuses the image.
        layout.stride[plane] = saturate<int32_t>(stride);
        layout.scanline[plane] = static_cast<int32_t>(format.rowCount(plane, size.height));
        rows += layout.scanline[plane];
    }
    // Dividing avoids an overflowing product. With a stride of 65536 the quotient is 32767, so
    // 32768 rows, which would need 2^31 bytes, are refused.
    if (rows > INT32_MAX / stride) {
        return false;
    }
    layout.format = format.code;
    layout.width = size.width;
    layout.height = size.height;
    layout.dataSize = static_cast<int32_t>(rows * stride);
    return true;
}

}  // namespace

// The output is cleared first and filled only at the very end, so each failure leaves it all zero.
int createImg(qel::MemAlloctor* allocator, int width, int height, int format, VImageLayout* out) {
    *out = {};
    const qel::PixelFormat pixels = qel::pixelFormat(format);
    const int planeNum = pixels.planeNum;
    // This stride is only for the log: planLayout may fail before it has set one. Negative widths
    // count as 0.
    const int stride =
        saturate<int>(roundUp(pixels.rowBytes(std::max(width, 0)), kStrideAlignment));

    VImageLayout layout;
    ZARN_REQUIRE(planLayout(pixels, {width, height}, layout), HBXResultUnsupported,
                 "unsupported format! format 0x%x width %d height %d planeNum %d stride %d "
                 "scanline %d",
                 format, width, height, planeNum, stride, planeNum > 0 ? height : 0);

    void* const source = allocator;
    ZARN_LOGV(
        "createImg memAlloctor %p width %d height %d format 0x%x stride %d scanline %d "
        "planeNum %d dataSize %d",
        source, width, height, format, stride, height, planeNum, layout.dataSize);
    void* block = allocator ? allocator->malloc(layout.dataSize) : std::malloc(layout.dataSize);
    ZARN_REQUIRE(block, HBXResultNoMemory, "malloc memory failed! memAlloctor %p dataSize %d",
                 source, layout.dataSize);
    ZARN_LOGV(
        "createImg memAlloctor %p width %d height %d format 0x%x stride %d scanline %d "
        "planeNum %d dataSize %d data %p",
        source, width, height, format, stride, height, planeNum, layout.dataSize, block);

    // With planes of 4 and 2 rows at a stride of 8, plane 1 starts at byte 32 of a 48-byte block.
    // Plane 0 starts at the block itself, which is what lets deleteImg free data[0].
    auto* next = static_cast<uint8_t*>(block);
    for (int plane = 0; plane < planeNum; ++plane) {
        layout.data[plane] = next;
        next += layout.scanline[plane] * layout.stride[plane];
    }
    *out = layout;
    return HBXResultSuccess;
}

// The code of createImg is dropped, so callers recognise a failure by a null data[0]. Scanlines
// and block size are cut off by the conversion to a plain view.
void createImgDesc(qel::MemAlloctor* allocator, int width, int height, int format, VImage* out) {
    VImageLayout layout;
    createImg(allocator, width, height, format, &layout);
    *out = static_cast<const VImage&>(layout);
}

// Clearing the view after the free makes a second call on it harmless. Other copies of the view
// are left dangling.
int deleteImg(qel::MemAlloctor* allocator, VImage* image) {
    if (image->data[0]) {
        // Not imageToString: this runs in destructors, where an allocation must not fail.
        ZARN_LOGV("deleteImg memAlloctor %p img %s", static_cast<void*>(allocator),
                  describeImage(*image).data());
        allocator ? allocator->free(image->data[0]) : std::free(image->data[0]);
    }
    *image = {};
    return HBXResultSuccess;
}

// The record is overwritten without freeing what it held, so release it first, as Image::create
// does. On failure it still carries the requested size and owned = true, but data[0] is null, so
// releaseImage skips it.
void createImage(VImageBuf* buf, qel::MemAlloctor* allocator, int width, int height, int format) {
    VImage view;
    createImgDesc(allocator, width, height, format, &view);

    *buf = {.format = format,
            .width = width,
            .height = height,
            .bytesPerPixel = getBytesPerPixel(format),
            .size = {view.height * view.stride[0]},
            .allocator = allocator,
            .owned = true};
    for (int plane = 0; plane < 4 && view.data[plane]; ++plane) {
        buf->data[plane] = view.data[plane];
        buf->stride[plane] = view.stride[plane];
        buf->scanline[plane] = height;
    }
}

void releaseImage(VImageBuf* buf) {
    if (buf->owned && buf->data[0]) {
        VImage view = toVImage(*buf);
        deleteImg(buf->allocator, &view);
        // deleteImg cleared only the temporary view, so the record's own pointers must be reset
        // here. Its size and strides stay as they were.
        std::ranges::fill(buf->data, nullptr);
        buf->owned = false;
    }
}

// The view borrows the pixels and must not outlive the record's block. Absent planes get stride 0,
// whatever the record says.
VImage toVImage(const VImageBuf& buf) {
    VImage view{buf.format, buf.width, buf.height};
    for (int plane = 0; plane < 4; ++plane) {
        view.data[plane] = buf.data[plane];
        view.stride[plane] = buf.data[plane] ? buf.stride[plane] : 0;
    }
    return view;
}

}  // namespace zarn
