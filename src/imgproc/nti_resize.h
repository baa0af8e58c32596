#pragma once

// The resize family behind olmuResizeBilinear. Every function makes the destination rows from
// `startRow` to `endRow` - 1 and returns an ntiResult.

#include <cstdint>
#include <functional>

#include "ntiBase/nti_types.h"

namespace zarn {

/// A mode that a format has no kernel of its own for is bilinear, except that most refuse nearest.
enum ntiResizeType : uint32_t {
    kNtiResizeBilinear = 2,
    kNtiResizeNearest = 3,
    kNtiResizeBilinearQ12 = 4,  ///< gray only, with 12-bit vertical weights
    kNtiResizeBicubic = 7,
};

struct ntiResizeParam {
    const ntiImage* pSrcImg;
    ntiImage* pDstImg;
    uint32_t mode;  ///< an ntiResizeType
    uint32_t lStartRow;
    uint32_t lEndRow;
    void* memMgr;
};

int ntiResizeBilinearV2(const ntiImage* src, ntiImage* dst, void* memMgr);

/// ntiResizeRows in bilinear mode, with a faster way for NV12 and NV21 reduced to a quarter.
int ntiResizeBilinearRowsV2(const ntiImage* src, ntiImage* dst, uint32_t startRow, uint32_t endRow,
                            void* memMgr);

int ntiResizeRows(const ntiImage* src, ntiImage* dst, uint32_t mode, uint32_t startRow,
                  uint32_t endRow, void* memMgr);

/// Gives row y of a Gray image. The row need only last until the next one is asked for.
using ntiRowSource = std::function<const uint8_t*(int y)>;

/// Fills a whole Gray image from one that is made row by row, asking only for the rows that count.
/// The bytes are those of ntiResizeBilinearV2, except where that has a kernel for an exact ratio.
int ntiResizeBilinearFromRows(VSize srcSize, const ntiRowSource& rowAt, ntiImage* dst,
                              void* memMgr);

/// Picks the kernel for two checked images by their formats and the mode.
int ntiResizeDispatch(const ntiResizeParam* param);

}  // namespace zarn
