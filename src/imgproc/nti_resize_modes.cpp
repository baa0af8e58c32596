// Nearest neighbour, bicubic and the two variants of the bilinear resize.

#include <functional>

#include "imgproc/nti_memory.h"
#include "imgproc/nti_resize_kernels.h"
#include "ntiBase/nti_log.h"
#include "ntiBase/nti_resizeTemplate.h"
#include "ntiBase/nti_resize_bicubic.h"

namespace zarn {
namespace {

/// A block of ntiGetResizeLinerTable has so many entries per column, and so many before its arrays.
constexpr int kLinerTableEntries = 16;
constexpr int kLinerTableLead = 3;

// Filling and reading both find the arrays through this function, so they agree on the offset: for
// 100 columns the block has 1600 entries and the arrays begin at entry 300.
XTable linerTableIn(uint16_t* block, int dstLen) {
    return {block + kLinerTableLead * dstLen, dstLen};
}

/// Runs `resize(table, cache)` with the x table and two row buffers of `rowLength` T.
template <typename T, typename Resize>
int withTableAndCache(void* memMgr, int srcWidth, int dstWidth, int rowLength, Resize resize) {
    // The table comes from the manager and the row buffers from allocateGuarded. All three are
    // released on return, so `resize` must not keep them.
    const PoolArray<uint16_t> table(ntiGetResizeLinerTable(memMgr, srcWidth, dstWidth), {memMgr});
    NTI_RETURN_IF_NULL(table);
    const auto rowBuf0 = allocateGuarded<T>(rowLength);
    NTI_RETURN_IF_NULL(rowBuf0);
    const auto rowBuf1 = allocateGuarded<T>(rowLength);
    NTI_RETURN_IF_NULL(rowBuf1);
    resize(linerTableIn(table.get(), dstWidth), RowCache<T>(rowBuf0.get(), rowBuf1.get()));
    return kNtiOk;
}

void blendRgbaToBgr(Rows<const uint8_t> src, Rows<uint8_t> dst, RowBand band, XTable table,
                    RowCache<uint16_t> cache) {
    blendBand(src.height(), dst, band, cache, [=](int y, uint16_t* out) {
        for (int x = 0; x < table.length; ++x) {
            const Tap tap = table[x];
            // The channels are written in reverse and the byte at offset 3, the alpha, is skipped:
            // a tap on pixel 5 reads bytes 22, 21 and 20.
            for (const int k : {2, 1, 0}) {
                *out++ = (kWholeWeight - tap.weight) * src[y][4 * tap.first + k] +
                         tap.weight * src[y][4 * tap.second + k];
            }
        }
    });
}

/// Rows lie corner to corner here, not centre to centre, and the result is truncated.
void blendQ12(Rows<const uint8_t> src, Rows<uint8_t> dst, RowBand band, XTable table,
              RowCache<uint32_t> cache) {
    constexpr int kBits = 12;
    constexpr uint32_t kWhole = 1 << kBits;
    const auto resample = [=](int y, uint32_t* out) {
        for (int x = 0; x < table.length; ++x) {
            const Tap tap = table[x];
            // The table's weights have kWeightBits bits and are scaled up to 12, which adds no
            // precision along the row.
            const uint32_t weight = tap.weight << (kBits - kWeightBits);
            out[x] = (kWhole - weight) * src[y][tap.first] + weight * src[y][tap.second];
        }
    };
    const int last = src.height() - 1;
    for (int y = band.start; y < band.end; ++y) {
        // With 5 source rows and 10 destination rows, row 9 lies at 9 * 4 / 10 = 3.6, so it mixes
        // rows 3 and 4 with a weight of 2457 out of 4096 for the lower.
        const float position = static_cast<float>(y) * last / dst.height();
        const int y0 = std::min(static_cast<int>(position), last);
        // The limit matters for a source of one row, where the position is 0 and the lower row
        // must be row 0 again.
        const int y1 = std::min(static_cast<int>(position + 1), last);
        const auto weight = static_cast<uint32_t>((position - y0) * kWhole);
        const auto [upper, lower] = cache.fetch(y0, y1, resample);
        for (int x = 0; x < dst.width(); ++x) {
            // The shift is by 24 bits, 12 for each direction. The largest sum, 255 * 2^24, is
            // still below 2^32, so uint32_t is just wide enough.
            dst[y][x] = ((kWhole - weight) * upper[x] + weight * lower[x]) >> 2 * kBits;
        }
    }
}

template <typename T>
int resizeBicubicChecked(const ntiImage& src, const ntiImage& dst, int channels, RowBand band) {
    if (!src.data[0] || !dst.data[0] ||
        std::min({src.width, src.height, dst.width, dst.height}) < 1) {
        // Bicubic answers a null plane or an empty side with its own code, not with the
        // kNtiInvalidParam of ntiResizeTypeNearestTp.
        return kNtiBicubicNoImage;
    }
    resizeBicubic<T>(planeRows<T>(src), planeRows<T>(dst), channels, band);
    return kNtiOk;
}

int resizeNVNearest(void* memMgr, const ntiImage* src, ntiImage* dst, RowBand band) {
    const ntiImage srcChroma = chromaView(*src);
    ntiImage dstChroma = chromaView(*dst);
    // Luma moves as single bytes and chroma as 16-bit units, which keeps the two samples of a pair
    // together. The caller has made the band even, so its halves cover whole chroma rows.
    const int code = ntiResizeTypeNearestTp<uint8_t>(memMgr, src, dst, band.start, band.end);
    return code | ntiResizeTypeNearestTp<uint16_t>(memMgr, &srcChroma, &dstChroma, band.start / 2,
                                                   band.end / 2);
}

}  // namespace

template <typename T>
int ntiResizeTypeNearestTp(void* memMgr, const ntiImage* pSrcImg, ntiImage* pDstImg,
                           uint32_t lStartRow, uint32_t lEndRow) {
    if (!pSrcImg->data[0] || !pDstImg->data[0]) {
        return kNtiInvalidParam;
    }
    const int width = pDstImg->width;
    // The table is built by the same function as for the bilinear kernels; planNearest and
    // pickNearest take their columns from it.
    const PoolArray<uint16_t> xTable(ntiGetResizeLinerTableGeneric(memMgr, pSrcImg->width, width),
                                     {memMgr});
    NTI_RETURN_IF_NULL(xTable);
    const int rowBytes = ColumnPlan::padded(width * sizeof(T));
    const auto rowBuf = allocatePooled<uint8_t>(memMgr, rowBytes, __func__);
    NTI_RETURN_IF_NULL(rowBuf);
    const auto planMemory =
        allocatePooled<uint8_t>(memMgr, ColumnPlan::memorySize(rowBytes), __func__);
    NTI_RETURN_IF_NULL(planMemory);

    const XTable table(xTable.get(), width);
    const ColumnPlan plan = planNearest(table, sizeof(T), pSrcImg->width, planMemory.get());
    // Pixels are copied as sizeof(T) raw bytes, so signedness plays no part and a chroma pair can
    // pass for one pixel.
    pickNearest<sizeof(T)>(planeRows(*pSrcImg), planeRows(*pDstImg), bandOf(lStartRow, lEndRow),
                           table, plan, rowBuf.get());
    return kNtiOk;
}

using Signature = int(void*, const ntiImage*, ntiImage*, uint32_t, uint32_t);
// The 4-byte version serves the chroma pairs of ntiResizeP010Bilinear.
template Signature ntiResizeTypeNearestTp<uint8_t>;
template Signature ntiResizeTypeNearestTp<uint16_t>;
template Signature ntiResizeTypeNearestTp<uint32_t>;

int ntiResizeTypeNearest(void* memMgr, const ntiImage* pSrcImg, ntiImage* pDstImg,
                         uint32_t lStartRow, uint32_t lEndRow) {
    // The pointers are tested first because the height is read through pDstImg. The message tests
    // pDstImg again, since it is also built when that is null.
    NTI_REQUIRE(pSrcImg && pDstImg && lEndRow <= static_cast<uint32_t>(pDstImg->height),
                kNtiInvalidParam,
                "ntiResizeTypeNearest: invalid param, pSrcImg=%p, pDstImg=%p, lStartRow=%u, "
                "lEndRow=%u, dstHeight=%d\n",
                static_cast<const void*>(pSrcImg), static_cast<void*>(pDstImg), lStartRow, lEndRow,
                pDstImg ? pDstImg->height : 0);
    switch (pSrcImg->format) {
        case kVIFormatNV12:
        case kVIFormatNV21:
            // For a Gray destination the luma plane alone is resized, as if the source were Gray.
            if (pDstImg->format != kVIFormatGray) {
                return resizeNVNearest(memMgr, pSrcImg, pDstImg,
                                       bandOf(lStartRow, lEndRow).alignedTo(2));
            }
            [[fallthrough]];
        case kVIFormatGray:
            return ntiResizeTypeNearestTp<uint8_t>(memMgr, pSrcImg, pDstImg, lStartRow, lEndRow);
        case kVIFormatGrayS16:
        case kVIFormatGrayU16:
        case kNtiFormatChromaU8:
            return ntiResizeTypeNearestTp<uint16_t>(memMgr, pSrcImg, pDstImg, lStartRow, lEndRow);
        default:
            NTI_LOGE("ntiResizeTypeNearest: unsupported format=%d\n", pSrcImg->format);
            return kNtiUnsupported;
    }
}

uint16_t* ntiGetResizeLinerTable(void* memMgr, int srcLen, int dstLen) {
    // The entries ahead of the arrays are reserved but not written here. The caller owns the
    // block, which is null if memory ran out.
    auto block = allocatePooled<uint16_t>(memMgr, kLinerTableEntries * dstLen,
                                          "olmuCV_3_1_43_11_ntiGetResizeLinerTable");
    if (block) {
        linerTableIn(block.get(), dstLen).fill(srcLen);
    }
    return block.release();
}

int ntiResizeBilinearRGBA8888toBGR888(void* memMgr, const ntiImage* pSrcImg, ntiImage* pDstImg,
                                      uint32_t lStartRow, uint32_t lEndRow) {
    if (!pSrcImg->data[0] || !pDstImg->data[0]) {
        return kNtiInvalidParam;
    }
    // bind_front stores the rows and the band by value, and withTableAndCache adds the table and
    // the cache as the last arguments. The row buffers need three entries per column, one for each
    // channel written.
    return withTableAndCache<uint16_t>(
        memMgr, pSrcImg->width, pDstImg->width, 3 * pDstImg->width,
        std::bind_front(blendRgbaToBgr, planeRows(*pSrcImg), planeRows(*pDstImg),
                        bandOf(lStartRow, lEndRow)));
}

int ntiResizeBilinearGrayQ12(void* memMgr, const ntiImage* pSrcImg, ntiImage* pDstImg,
                             uint32_t lStartRow, uint32_t lEndRow) {
    // An 8-bit sample times a 12-bit weight reaches 255 * 4096 = 1044480, too much for 16 bits, so
    // the row buffers hold uint32_t.
    return withTableAndCache<uint32_t>(
        memMgr, pSrcImg->width, pDstImg->width, pDstImg->width,
        std::bind_front(blendQ12, planeRows(*pSrcImg), planeRows(*pDstImg),
                        bandOf(lStartRow, lEndRow)));
}

int ntiResizeBicubicGray(void* /*memMgr*/, const ntiImage* pSrcImg, ntiImage* pDstImg,
                         uint32_t lStartRow, uint32_t lEndRow) {
    // The manager goes unused: the bicubic kernel is given no working memory.
    return resizeBicubicChecked<uint8_t>(*pSrcImg, *pDstImg, 1, bandOf(lStartRow, lEndRow));
}

int ntiResizeBicubicC3(const ntiImage* src, ntiImage* dst, uint32_t startRow, uint32_t endRow) {
    return resizeBicubicChecked<uint8_t>(*src, *dst, 3, bandOf(startRow, endRow));
}

int ntiResizeBicubicC3U16(const ntiImage* src, ntiImage* dst, uint32_t startRow, uint32_t endRow) {
    return resizeBicubicChecked<uint16_t>(*src, *dst, 3, bandOf(startRow, endRow));
}

}  // namespace zarn
