// The resize of the semi-planar formats.

#include "base/check.h"
#include "imgproc/nti_resize_kernels.h"
#include "ntiBase/nti_resize_bilinear.h"
#include "ntiBase/nti_resize_exact.h"

namespace zarn {
namespace {

// Chroma has half the luma's width and height, and chromaView gets them by integer division, so an
// odd side would lose its last column or row.
bool isWholeNV(const ntiImage& image) {
    return image.data[0] && image.data[1] && image.width % 2 == 0 && image.height % 2 == 0;
}

/// False when the ratio is not exactly 2 or 4, or the smaller image too narrow.
bool resizeNVExactly(const ntiImage& src, const ntiImage& dst, RowBand band) {
    // The narrower image counts, whichever it is: 64 to 16 columns passes, while 56 to 14 goes
    // back to the caller, which then blends the luma at any ratio and takes nearest chroma.
    if (std::min(src.width, dst.width) < kMinExactWidth) {
        return false;
    }
    const Rows<const uint8_t> srcLuma = planeRows(src), srcChroma = planeRows(src, 1);
    const Rows<uint8_t> dstLuma = planeRows(dst), dstChroma = planeRows(dst, 1);
    if (hasRatio(src.size(), dst.size(), 4)) {
        halveTwice(srcLuma, dstLuma, 1, band.alignedTo(2));
        halveTwice(srcChroma, dstChroma, kChromaChannels, band.halved());
    } else if (hasRatio(src.size(), dst.size(), 2)) {
        reduceExactly<2, 1, Mean::kRounded>(srcLuma, dstLuma, band.alignedTo(2));
        reduceExactly<2, kChromaChannels, Mean::kRounded>(srcChroma, dstChroma, band.halved());
    } else if (hasRatio(dst.size(), src.size(), 2)) {
        // A luma band in multiples of 4 gives, once halved, a chroma band in multiples of 2, so
        // both planes are enlarged in whole groups of rows. The fourfold case needs 8 for the same
        // reason, as that leaves 4 for the chroma.
        enlargeTwofold<1>(srcLuma, dstLuma, band.alignedTo(4));
        UpScale2UV_NEON_POS(srcChroma, dstChroma, band.alignedTo(4).halved());
    } else if (hasRatio(dst.size(), src.size(), 4)) {
        enlargeFourfold<1>(srcLuma, dstLuma, band.alignedTo(8));
        enlargeFourfold<kChromaChannels>(srcChroma, dstChroma, band.alignedTo(8).halved());
    } else {
        return false;
    }
    return true;
}

/// Bilinear luma over `band` and nearest chroma over half of it.
template <typename Sample, typename Pair>
int resizePlanes(void* memMgr, const ntiImage* src, ntiImage* dst, RowBand band, int pairFormat) {
    const ntiImage srcChroma = chromaView(*src, pairFormat);
    ntiImage dstChroma = chromaView(*dst, pairFormat);
    const int code = ntiResizeBilinearGeneric<Sample>(memMgr, src, dst, band.start, band.end, 1);
    // The chroma is resized even if the luma failed, and the OR keeps a failure of either. Halving
    // keeps neighbouring bands adjacent: rows 0 to 3 and 3 to 8 give chroma rows 0 to 1 and 1 to
    // 4.
    return code | ntiResizeTypeNearestTp<Pair>(memMgr, &srcChroma, &dstChroma, band.start / 2,
                                               band.end / 2);
}

template <int kChannels>
int resizeToQuarter(const ntiImage* src, ntiImage* dst, int format, RowBand band) {
    ZARN_RETURN_IF_ERROR(checkResizeRequest(src, dst, band.start, band.end));
    // The division rounds down, so four times the quarter never passes the source: a width of 1023
    // gives 255 columns, made from the first 1020.
    const VSize quarter{src->width / 4, src->height / 4};
    // A chroma view may be smaller than a quarter, but no image may reach beyond its source.
    const bool fits = format == kVIFormatGray
                          ? dst->size() == quarter
                          : dst->width <= quarter.width && dst->height <= quarter.height;
    if (src->format != format || dst->format != format || !fits) {
        return kNtiInvalidParam;
    }
    reduceExactly<4, kChannels, Mean::kTruncated, uint8_t>(planeRows(*src), planeRows(*dst), band);
    return kNtiOk;
}

}  // namespace

int ntiResizeNVBilinear(void* memMgr, const ntiImage* src, ntiImage* dst, uint32_t startRow,
                        uint32_t endRow) {
    if (!isWholeNV(*src) || !isWholeNV(*dst)) {
        return kNtiInvalidParam;
    }
    const RowBand band = bandOf(startRow, endRow);
    if (resizeNVExactly(*src, *dst, band)) {
        return kNtiOk;
    }
    return resizePlanes<uint8_t, uint16_t>(memMgr, src, dst, band.alignedTo(2), kNtiFormatChromaU8);
}

int ntiResizeP010Bilinear(void* memMgr, const ntiImage* src, ntiImage* dst, uint32_t startRow,
                          uint32_t endRow) {
    // The planes are not tested here: a null luma is refused in ntiResizeBilinearGenericProc and a
    // null chroma in ntiResizeTypeNearestTp. A chroma pair is two 16-bit samples, moved as one
    // uint32_t.
    return resizePlanes<uint16_t, uint32_t>(memMgr, src, dst, bandOf(startRow, endRow),
                                            kNtiFormatChromaU16);
}

int ntiResizeQuarterGrayV1(const ntiImage* src, ntiImage* dst, int startRow, int endRow) {
    return resizeToQuarter<1>(src, dst, kVIFormatGray, {startRow, endRow});
}

int ntiResizeQuarterUVV1(const ntiImage* src, ntiImage* dst, int startRow, int endRow) {
    return resizeToQuarter<kChromaChannels>(src, dst, kNtiFormatChromaU8, {startRow, endRow});
}

}  // namespace zarn
