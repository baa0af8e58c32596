// The bilinear resize of one plane: its working memory, and the choice between the kernels for
// exact ratios and the one for any.

#include <new>

#include "imgproc/nti_memory.h"
#include "imgproc/nti_resize.h"
#include "imgproc/nti_resize_kernels.h"
#include "ntiBase/nti_log.h"
#include "ntiBase/nti_resizeTemplate.h"
#include "ntiBase/nti_resize_exact.h"

namespace zarn {
namespace {

constexpr const char* kTag = "ntiResizeBilinearGenericInit";

/// The narrowest source that takes the kernels for exact enlargements.
constexpr int kMinEnlargedWidth = 8;

/// What one pass works with.
template <typename T>
struct ntiResizeBilinearCtx {
    VSize src;
    VSize dst;
    int srcStride;  ///< bytes
    int dstStride;
    int format;  ///< of the source
    int channels;
    void* memMgr;
    PoolArray<uint16_t> xTable;
    // Two source rows already resampled to the destination's width, for blendBand to mix
    // vertically. Like the table, they go back to the pool when the context is destroyed.
    PoolArray<Weighted<T>> ownRowBuf0;
    PoolArray<Weighted<T>> ownRowBuf1;

    /// The bytes of a row buffer, and of the pairs of samples that are blended into it.
    int rowBufBytes() const {
        return ColumnPlan::padded(dst.width * channels * sizeof(Weighted<T>));
    }
};

template <typename T>
void ntiResizeBilinearGenericFree(ntiResizeBilinearCtx<T>* ctx) {
    // The manager is copied out first because it lives in the context. Destroying the context then
    // returns the table and the row buffers, and its own block has to go last.
    void* memMgr = ctx->memMgr;
    std::destroy_at(ctx);
    ntiMemMgrFree(memMgr, ctx);
}

template <typename T>
using OwnedCtx = std::unique_ptr<ntiResizeBilinearCtx<T>, void (*)(ntiResizeBilinearCtx<T>*)>;

template <typename T>
int allocateBuffers(ntiResizeBilinearCtx<T>& ctx) {
    // The buffers are handed to the context as they are obtained, so after a failure halfway
    // ntiResizeBilinearGenericFree releases those already there.
    ctx.xTable = {ntiGetResizeLinerTableGeneric(ctx.memMgr, ctx.src.width, ctx.dst.width),
                  PoolDeleter{ctx.memMgr}};
    NTI_RETURN_IF_NULL(ctx.xTable);
    for (auto* buffer : {&ctx.ownRowBuf0, &ctx.ownRowBuf1}) {
        *buffer =
            allocatePooled<Weighted<T>>(ctx.memMgr, ctx.rowBufBytes() / sizeof(Weighted<T>), kTag);
        NTI_RETURN_IF_NULL(*buffer);
    }
    return kNtiOk;
}

/// Null when memory is short.
template <typename T>
OwnedCtx<T> ntiResizeBilinearGenericInit(void* memMgr, const ntiImage& src, const ntiImage& dst,
                                         int channels) {
    OwnedCtx<T> ctx(nullptr, ntiResizeBilinearGenericFree<T>);
    if (void* block = ntiMemMgrAlloc(memMgr, sizeof *ctx, 0, 0, kTag, __LINE__)) {
        // The context owns its block from here on, with table and buffers still empty, so a failed
        // allocateBuffers needs no more than the reset.
        ctx.reset(new (block) ntiResizeBilinearCtx<T>{src.size(), dst.size(), src.stride[0],
                                                      dst.stride[0], src.format, channels, memMgr});
        if (allocateBuffers(*ctx) != kNtiOk) {
            ctx.reset();
        }
    }
    return ctx;
}

bool isEnlargement(VSize src, VSize dst, int ratio) {
    return hasRatio(dst, src, ratio) && src.width >= kMinEnlargedWidth;
}

bool isReduction(VSize src, VSize dst, int ratio) {
    // The source is the larger image here, so 16 to 8 columns qualifies, unlike in
    // resizeNVExactly, where the smaller one must have 16.
    return hasRatio(src, dst, ratio) && src.width >= kMinExactWidth;
}

/// False when no kernel serves this ratio and format.
template <int kChannels, typename T>
bool resizeExactly(const ntiResizeBilinearCtx<T>& ctx, Rows<const T> src, Rows<T> dst,
                   RowBand band) {
    constexpr bool kIs16Bit = sizeof(T) == 2;
    const bool isGrayU16 = ctx.format == kVIFormatGrayU16;
    const bool isGrayS16 = ctx.format == kVIFormatGrayS16;
    // These formats have their exact ratios in resizeNVExactly. Without this test, luma going from
    // 16 to 8 columns, which is turned down there, would take an exact kernel here.
    if (isSemiPlanar8(ctx.format)) {
        return false;
    }
    if (isReduction(ctx.src, ctx.dst, 2)) {
        reduceExactly<2, kChannels, Mean::kRounded>(src, dst, band);
    } else if (isReduction(ctx.src, ctx.dst, 4)) {
        reduceExactly<4, kChannels, kIs16Bit ? Mean::kRounded : Mean::kTruncated>(src, dst, band);
    } else if (isEnlargement(ctx.src, ctx.dst, 2) && (!kIs16Bit || isGrayU16)) {
        // A 16-bit plane in a format other than Gray U16, or Gray S16 in the fourfold case, ends
        // up in resizeAtAnyRatio instead.
        enlargeTwofold<kChannels>(src, dst, kIs16Bit ? band : pairedRows(band, dst.height()));
    } else if (isEnlargement(ctx.src, ctx.dst, 4) && (!kIs16Bit || isGrayU16 || isGrayS16)) {
        enlargeFourfold<kChannels>(src, dst, band);
    } else {
        return false;
    }
    return true;
}

/// `rowAt(y)` gives a row of the source.
template <int kChannels, typename T, typename RowAt>
int resizeAtAnyRatio(const ntiResizeBilinearCtx<T>& ctx, const RowAt& rowAt, Rows<T> dst,
                     RowBand band) {
    const XTable table(ctx.xTable.get(), ctx.dst.width);
    PoolArray<uint8_t> planMemory;
    ColumnPlan plan;
    if constexpr (kHasBlendPlan<T>) {
        // The plan is built in this memory, so the array is declared outside the branch and lives
        // until blendBand has finished.
        planMemory =
            allocatePooled<uint8_t>(ctx.memMgr, ColumnPlan::memorySize(ctx.rowBufBytes()), kTag);
        NTI_RETURN_IF_NULL(planMemory);
        plan = planBlend<T>(table, kChannels, ctx.src.width, planMemory.get());
    }
    // Each row from `rowAt` is used up by blendColumns before another is asked for, which lets an
    // ntiRowSource hand out the same buffer again and again.
    blendBand(
        ctx.src.height, dst, band, {ctx.ownRowBuf0.get(), ctx.ownRowBuf1.get()},
        [&](int y, Weighted<T>* out) { blendColumns<kChannels>(table, plan, rowAt(y), out); });
    return kNtiOk;
}

template <int kChannels, typename T>
int resizeChannels(const ntiResizeBilinearCtx<T>& ctx, Rows<const T> src, Rows<T> dst,
                   RowBand band) {
    // For pixels of four 16-bit samples the exact ratios round once, just as any other ratio does.
    if constexpr (kChannels == 1 || sizeof(T) == 4) {
        // A false result comes before any row is written, so the general kernel can still take the
        // whole band.
        if (resizeExactly<kChannels>(ctx, src, dst, band)) {
            return kNtiOk;
        }
    }
    return resizeAtAnyRatio<kChannels>(
        ctx, [src](int y) { return src.row(y); }, dst, band);
}

template <typename T>
int ntiResizeBilinearGenericProc(const ntiResizeBilinearCtx<T>& ctx, const T* srcPlane, T* dstPlane,
                                 RowBand band) {
    if (!srcPlane || !dstPlane) {
        return kNtiInvalidParam;
    }
    // Widths count samples, not pixels, while strides are in bytes: 100 pixels of 3 channels make
    // rows of 300.
    const Rows src(srcPlane, ctx.src.width * ctx.channels, ctx.src.height, ctx.srcStride);
    const Rows dst(dstPlane, ctx.dst.width * ctx.channels, ctx.dst.height, ctx.dstStride);
    // Equal sizes are copied before the channel count is looked at. memmove allows the two rows to
    // overlap, and just the samples are moved, not the padding up to the stride.
    if (ctx.src == ctx.dst) {
        for (int y = band.start; y < band.end; ++y) {
            std::memmove(dst.row(y), src.row(y), src[y].size_bytes());
        }
        return kNtiOk;
    }
    switch (ctx.channels) {
        case 1: return resizeChannels<1>(ctx, src, dst, band);
        case 3: return resizeChannels<3>(ctx, src, dst, band);
        case 4: return resizeChannels<4>(ctx, src, dst, band);
        default: return kNtiUnsupported;
    }
}

}  // namespace

// The caller owns the block and has to return it to the same manager, as allocateBuffers and
// ntiResizeTypeNearestTp do by putting it in a PoolArray.
uint16_t* ntiGetResizeLinerTableGeneric(void* memMgr, int srcLen, int dstLen) {
    const int entries = XTable::kArrays * dstLen;
    auto table = allocatePooled<uint16_t>(memMgr, entries, __func__);
    NTI_REQUIRE(table, nullptr,
                "[ntiGetResizeLinerTableGeneric] failed to allocate memory, size=%d",
                arrayLength<uint16_t>(entries));
    XTable(table.get(), dstLen).fill(srcLen);
    return table.release();
}

template <typename T>
int ntiResizeBilinearGeneric(void* memMgr, const ntiImage* src, ntiImage* dst, uint32_t startRow,
                             uint32_t endRow, int channels) {
    RowBand band = bandOf(startRow, endRow);
    // No more than one ratio can match. The band is rounded even if resizeExactly then declines
    // the format, so the rows covered depend on the sizes alone: with ratio 4, rows 6 to 18 become
    // 4 to 16.
    for (const int ratio : {2, 4}) {
        if (isEnlargement(src->size(), dst->size(), ratio)) {
            band = band.alignedTo(ratio);
        }
    }

    constexpr int kTries = 2;  // each with a fresh context
    int code = kNtiNoData;
    for (int tries = 0; tries < kTries && code != kNtiOk; ++tries) {
        const auto ctx = ntiResizeBilinearGenericInit<T>(memMgr, *src, *dst, channels);
        // Running out of memory is not tried again; a failing ntiResizeBilinearGenericProc is.
        if (!ctx) {
            return kNtiNoData;
        }
        code = ntiResizeBilinearGenericProc(*ctx, reinterpret_cast<const T*>(src->data[0]),
                                            reinterpret_cast<T*>(dst->data[0]), band);
    }
    return code;
}

int ntiResizeBilinearFromRows(VSize srcSize, const ntiRowSource& rowAt, ntiImage* dst,
                              void* memMgr) {
    NTI_RETURN_IF_ERROR(ntiImageCheckPlanes(dst));
    const auto [shorter, longer] = std::minmax(srcSize.width, srcSize.height);
    if (dst->format != kVIFormatGray || shorter < 1 || longer > kNtiMaxSide) {
        return kNtiInvalidParam;
    }
    // Size and format are enough here: the planes stay null and the strides zero, since the pixels
    // come from `rowAt`.
    const ntiImage src{kVIFormatGray, srcSize.width, srcSize.height};
    const auto ctx = ntiResizeBilinearGenericInit<uint8_t>(memMgr, src, *dst, 1);
    // The exact kernels read a plane in memory, so this goes past resizeChannels straight to the
    // blend at any ratio.
    return ctx ? resizeAtAnyRatio<1>(*ctx, rowAt, planeRows(*dst), {0, dst->height}) : kNtiNoData;
}

using Signature = int(void*, const ntiImage*, ntiImage*, uint32_t, uint32_t, int);
// The template is defined in this source file, so callers elsewhere can link against just the
// sample types listed here.
template Signature ntiResizeBilinearGeneric<uint8_t>;
template Signature ntiResizeBilinearGeneric<int16_t>;
template Signature ntiResizeBilinearGeneric<uint16_t>;
template Signature ntiResizeBilinearGeneric<int32_t>;
template Signature ntiResizeBilinearGeneric<uint32_t>;

}  // namespace zarn
