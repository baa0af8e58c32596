#pragma once

// Laying out, allocating and freeing images. Algorithms use these through Image (image/image.h).

#include "qel/image.h"
#include "qel/mem_alloctor.h"

namespace zarn {

/// A freshly allocated image with the sizes of its planes.
struct VImageLayout : VImage {
    int32_t scanline[4] = {};  ///< rows of each plane
    int32_t dataSize = 0;      ///< bytes of the one block
    uint8_t reserved[36] = {};
};

/// An image that owns its pixels. All planes lie in one block, which starts at data[0].
struct VImageBuf {
    int32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerPixel = 0;
    int32_t stride[4] = {};
    int32_t scanline[4] = {};  ///< `height` for every plane that is present
    int32_t reserved0[4] = {};
    uint8_t* data[4] = {};
    int32_t size[4] = {};  ///< only size[0] is set: the bytes of plane 0
    uint8_t reserved1[16] = {};
    qel::MemAlloctor* allocator = nullptr;  ///< null: malloc and free
    bool owned = false;
};

/// Allocates an image, not cleared, with every stride a multiple of 8 bytes. Returns 4 for a format
/// without layout or a size that is not positive or exceeds 2 GiB, and 5 when there is no memory.
int createImg(qel::MemAlloctor* allocator, int width, int height, int format, VImageLayout* out);

/// createImg into a plain view, which is all zero on failure. deleteImg gives the block back.
void createImgDesc(qel::MemAlloctor* allocator, int width, int height, int format, VImage* out);

/// Frees the block, if any, and clears the view. Returns 0.
int deleteImg(qel::MemAlloctor* allocator, VImage* image);

/// createImg into an owning record, whose data[0] is null on failure.
void createImage(VImageBuf* buf, qel::MemAlloctor* allocator, int width, int height, int format);

/// Frees the record's block; a second call does nothing.
void releaseImage(VImageBuf* buf);

VImage toVImage(const VImageBuf& buf);

}  // namespace zarn
