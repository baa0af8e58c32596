/*
 * Copies a rectangle of the source, widened by a border, into a newly allocated image, so that a
 * sampler can read beyond the source's edges. nti_getBlockImg settles the rectangle and lays out
 * the planes, then nti_copyBlockReflect picks the pixel type and copyMirrored fills each plane.
 * The rectangle starts and ends on even positions, which keeps chroma pairs in step with luma.
 */
#include "imgproc/nti_warp_block_image.h"

#include "base/numeric.h"
#include "imgproc/nti_image.h"
#include "imgproc/nti_memory.h"
#include "ntiBase/nti_warp_rows.h"

namespace zarn {
namespace {

/// Pixels around the footprint: enough for the bicubic taps and for rounding the edges to even.
constexpr int kBorder = 5;
constexpr int kRowAlignment = 4;  // pixels

/// Mirrors a position into [0, size), as often as it takes; the edge pixel is repeated.
int mirrored(int position, int size) {
    // With size 4, position -6 becomes 5 and then 2. The loop ends only for a positive size.
    while (position < 0 || position >= size) {
        position = position < 0 ? -1 - position : 2 * size - 1 - position;
    }
    return position;
}

template <typename Pixel>
void copyMirrored(Rows<Pixel> block, Rows<Pixel> src, int x0, int y0) {
    // Clamping both ends covers a block wholly outside: to the left both equal the block's width,
    // to the right both are 0, and one mirroring loop does the whole row.
    const int insideBegin = std::clamp(-x0, 0, block.width());
    const int insideEnd = std::clamp(src.width() - x0, 0, block.width());
    for (int y = 0; y < block.height(); ++y) {
        const Pixel* in = src.row(mirrored(y0 + y, src.height()));
        Pixel* out = block.row(y);
        for (int x = 0; x < insideBegin; ++x) {
            out[x] = in[mirrored(x0 + x, src.width())];
        }
        if (insideBegin < insideEnd) {
            std::copy_n(in + (x0 + insideBegin), insideEnd - insideBegin, out + insideBegin);
        }
        for (int x = insideEnd; x < block.width(); ++x) {
            out[x] = in[mirrored(x0 + x, src.width())];
        }
    }
}

/// Fills `block` with the source from the even position (x0, y0) on.
void nti_copyBlockReflect(const ntiImage& block, const ntiImage& src, int x0, int y0) {
    if (ntiFormatOf(src.format).bytesPerPixel == sizeof(Pixel4x16)) {
        copyMirrored(planeRows<Pixel4x16>(block), planeRows<Pixel4x16>(src), x0, y0);
        return;
    }
    copyMirrored(planeRows(block), planeRows(src), x0, y0);
    if (block.data[1]) {
        // The even origin halves exactly below zero too: -6 gives pair -3.
        copyMirrored(planeRows<ChromaPair>(block, 1), planeRows<ChromaPair>(src, 1), x0 / 2,
                     y0 / 2);
    }
}

}  // namespace

void nti_getBlockImg(void* memMgr, WarpBox& box, const ntiImage& src, ntiImage& block) {
    // Clearing the lowest bit rounds down, also for negatives: minX 10 gives 4, and maxX 20 gives
    // 24, so pixel 23 is the last one copied.
    box = {(box.minX - kBorder) & ~1, (box.minY - kBorder) & ~1, (box.maxX + kBorder) & ~1,
           (box.maxY + kBorder) & ~1};
    block = {src.format, box.maxX - box.minX, box.maxY - box.minY};

    const auto [bytesPerPixel, layout] = ntiFormatOf(src.format);
    const bool hasChroma = layout == ntiLayout::kSemiPlanar;
    block.stride[0] = roundUp(block.width, kRowAlignment) * bytesPerPixel;
    const int64_t planeBytes = int64_t{block.height} * block.stride[0];
    // Chroma has the luma stride and half its rows, a whole number because the height is even.
    const int64_t bytes = hasChroma ? planeBytes * 3 / 2 : planeBytes;
    block.data[0] = allocatePooled<uint8_t>(memMgr, bytes, "nti_getBlockImg").release();
    if (!block.data[0]) {
        return;
    }
    if (hasChroma) {
        block.data[1] = block.data[0] + planeBytes;
        block.stride[1] = block.stride[0];
    }
    nti_copyBlockReflect(block, src, box.minX, box.minY);
}

}  // namespace zarn
