#pragma once

// The kernels that ntiResizeDispatch chooses from, and what they share.

#include <cstdint>

#include "imgproc/nti_image.h"
#include "ntiBase/nti_resize_taps.h"

namespace zarn {

/// The bicubic kernels' answer to an image without pixels.
constexpr int kNtiBicubicNoImage = -1000004;

/// The narrowest images that take the kernels for exact ratios.
constexpr int kMinExactWidth = 16;

// ---- Shared ------------------------------------------------------------------------------------

inline RowBand bandOf(uint32_t startRow, uint32_t endRow) {
    return {static_cast<int>(startRow), static_cast<int>(endRow)};
}

/// Whether `large` is exactly `ratio` times as wide and as high as `small`.
constexpr bool hasRatio(VSize large, VSize small, int ratio) {
    return large.width == ratio * small.width && large.height == ratio * small.height;
}

/// The chroma plane of a semi-planar image, with each pair as one pixel of `pairFormat`.
inline ntiImage chromaView(const ntiImage& image, int pairFormat = kNtiFormatChromaU8) {
    return {pairFormat, image.width / 2, image.height / 2, {image.data[1]}, {image.stride[1]}};
}

/// The checks with which a request for a band begins.
int checkResizeRequest(const ntiImage* src, const ntiImage* dst, int startRow, int endRow);

// ---- Bilinear at any ratio ---------------------------------------------------------------------

/// The arrays of an XTable in a block from the memory manager; null after a message.
uint16_t* ntiGetResizeLinerTableGeneric(void* memMgr, int srcLen, int dstLen);

/// Resizes plane 0 as 1, 3 or 4 interleaved channels of T, which is uint8_t or a 16- or 32-bit
/// integer. Enlarging by exactly 2 or 4 rounds the band down to that multiple.
template <typename T>
int ntiResizeBilinearGeneric(void* memMgr, const ntiImage* src, ntiImage* dst, uint32_t startRow,
                             uint32_t endRow, int channels);

// ---- Semi-planar formats: bilinear luma, and nearest chroma but for the exact ratios -----------

int ntiResizeNVBilinear(void* memMgr, const ntiImage* src, ntiImage* dst, uint32_t startRow,
                        uint32_t endRow);
int ntiResizeP010Bilinear(void* memMgr, const ntiImage* src, ntiImage* dst, uint32_t startRow,
                          uint32_t endRow);

/// The truncated mean of the centre of each 4 x 4 block, for Gray images and for chroma views.
int ntiResizeQuarterGrayV1(const ntiImage* src, ntiImage* dst, int startRow, int endRow);
int ntiResizeQuarterUVV1(const ntiImage* src, ntiImage* dst, int startRow, int endRow);

// ---- The other modes ---------------------------------------------------------------------------

int ntiResizeTypeNearest(void* memMgr, const ntiImage* pSrcImg, ntiImage* pDstImg,
                         uint32_t lStartRow, uint32_t lEndRow);

/// Nearest neighbour on plane 0, whose pixels have the size of T: 1, 2 or 4 bytes.
template <typename T>
int ntiResizeTypeNearestTp(void* memMgr, const ntiImage* pSrcImg, ntiImage* pDstImg,
                           uint32_t lStartRow, uint32_t lEndRow);

/// A block from the memory manager with the arrays of an XTable from entry 3 * dstLen on, or null.
uint16_t* ntiGetResizeLinerTable(void* memMgr, int srcLen, int dstLen);

int ntiResizeBilinearRGBA8888toBGR888(void* memMgr, const ntiImage* pSrcImg, ntiImage* pDstImg,
                                      uint32_t lStartRow, uint32_t lEndRow);
int ntiResizeBilinearGrayQ12(void* memMgr, const ntiImage* pSrcImg, ntiImage* pDstImg,
                             uint32_t lStartRow, uint32_t lEndRow);
int ntiResizeBicubicGray(void* memMgr, const ntiImage* pSrcImg, ntiImage* pDstImg,
                         uint32_t lStartRow, uint32_t lEndRow);
int ntiResizeBicubicC3(const ntiImage* src, ntiImage* dst, uint32_t startRow, uint32_t endRow);
int ntiResizeBicubicC3U16(const ntiImage* src, ntiImage* dst, uint32_t startRow, uint32_t endRow);

}  // namespace zarn
