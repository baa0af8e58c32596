/*
 * Warps an image by a homography in square blocks: source positions are worked out at the block
 * corners, and the displacements in between are interpolated. ntiWarpPerspective checks the
 * arguments, WrappingProcess_Block picks the block size and the margin, and
 * nti_AlignImage_Perspective goes through the rows of blocks. For each block nti_warpBlockRow
 * finds the corners and the part inside the image; warpBlock then builds a DisplacementField,
 * whose footprint decides whether pixels are read from the source itself or from a copy made for
 * the block. The first error ends the work, so the destination may be left partly written.
 */
#include "imgproc/nti_warp.h"

#include <cmath>
#include <optional>

#include "base/check.h"
#include "base/numeric.h"
#include "imgproc/nti_image.h"
#include "imgproc/nti_memory.h"
#include "imgproc/nti_warp_block_image.h"
#include "imgproc/nti_warp_geometry.h"
#include "ntiBase/nti_warp_rows.h"

namespace zarn {
namespace {

constexpr bool hasFourChannels(int format) {
    return format == kNtiFormatU16C4First || format == kNtiFormatU16C4Second;
}

/// All that one row of blocks needs, so that the rows are independent of one another.
struct ntiWarpRowCtx {
    const ntiImage* src;
    const ntiImage* dst;
    int row;
    int blockShift;
    InverseHomography inverse;
    int margin;  ///< how far positions may lie outside the source
    uint32_t flag;
    void* memMgr;
};

// ---- One block ---------------------------------------------------------------------------------

/// The displacements over the written part of a block, row by row. They are interpolated down the
/// block's left and right edges in `Real`, and from there along each row.
template <typename Real>
class DisplacementField {
public:
    // The edges run between the corners of the whole block, and a clipped part just starts further
    // along them, so clipping does not move the pixels that remain.
    DisplacementField(const WarpBlock& block, const VRect& part)
        : mLeft(block, WarpBlock::kTopLeft, WarpBlock::kBottomLeft, part.top),
          mRight(block, WarpBlock::kTopRight, WarpBlock::kBottomRight, part.top),
          mPerColumn(Real{1} / block.size),
          mSkipped(part.left),
          mArea{block.x0 + part.left, block.y0 + part.top, block.x0 + part.right,
                block.y0 + part.bottom} {}

    /// The source pixels of the area's corners; none when they are not finite.
    std::optional<WarpBox> footprint() const {
        const int rows = mArea.bottom - mArea.top;
        std::array<float, 4> xs, ys;
        // Corners 0 to 3 are top left, top right, bottom left and bottom right. Right and bottom
        // are taken one past the last pixel, so the box covers slightly more than is drawn. Four
        // points are enough because a bilinear displacement has its extremes at the corners.
        for (int i = 0; i < 4; ++i) {
            const int down = i / 2 * rows;
            const WarpPiece piece =
                pieceOf(mArea.top + down, mLeft.after(down), mRight.after(down));
            const int across = i % 2 * piece.count();
            xs[i] = std::floor((piece.xStart + across) + piece.dxAt(across));
            ys[i] = std::floor(piece.y + piece.dyAt(across));
            if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) {
                return std::nullopt;
            }
        }
        const auto [minX, maxX] = std::ranges::minmax(xs);
        const auto [minY, maxY] = std::ranges::minmax(ys);
        return WarpBox{saturate<int>(minX), saturate<int>(minY), saturate<int>(maxX),
                       saturate<int>(maxY)};
    }

    /// Calls `visit(pieces)` with the rows from top to bottom, several at a time.
    template <typename Visit>
    void forEachBand(Visit visit) const {
        // The pieces live on the stack and are overwritten by the next band, so `visit` must use
        // them at once. 70 rows arrive as 32, 32 and 6.
        constexpr int kBandRows = 32;
        std::array<WarpPiece, kBandRows> pieces;
        Edge left = mLeft;
        Edge right = mRight;
        for (int top = mArea.top; top < mArea.bottom; top += kBandRows) {
            const int rows = std::min(kBandRows, mArea.bottom - top);
            for (int i = 0; i < rows; ++i) {
                pieces[i] = pieceOf(top + i, left, right);
                left = left.after(1);
                right = right.after(1);
            }
            visit(WarpPieces(pieces).first(rows));
        }
    }

private:
    struct Edge {
        Edge(const WarpBlock& block, int top, int bottom, int skipped) {
            const WarpPoint<float> from = block.displacement[top];
            const WarpPoint<float> to = block.displacement[bottom];
            // Widening to Real comes before the subtraction, so that with double the difference is
            // not rounded to float first.
            step = {(Real{to.x} - from.x) / block.size, (Real{to.y} - from.y) / block.size};
            value = {from.x + skipped * step.x, from.y + skipped * step.y};
        }

        Edge after(int rows) const {
            Edge moved = *this;
            moved.value = {value.x + rows * step.x, value.y + rows * step.y};
            return moved;
        }

        WarpPoint<Real> value, step;
    };

    // In a block of 64 with a displacement of 2.0 at the left edge and 6.0 at the right, ddx is
    // 0.0625; with 16 columns clipped away the row starts at a dx of 3.0.
    WarpPiece pieceOf(int y, const Edge& left, const Edge& right) const {
        const auto ddx = static_cast<float>((right.value.x - left.value.x) * mPerColumn);
        const auto ddy = static_cast<float>((right.value.y - left.value.y) * mPerColumn);
        const auto dx = static_cast<float>(left.value.x + mSkipped * ddx);
        const auto dy = static_cast<float>(left.value.y + mSkipped * ddy);
        return {y, mArea.left, mArea.right, dx, dy, ddx, ddy};
    }

    Edge mLeft, mRight;
    Real mPerColumn;  ///< exact: the block size is a power of two
    Real mSkipped;    ///< columns of the block left of the area
    VRect mArea;      ///< in the destination
};

/// Fills pieces from `from`, which holds the source from the even position `origin` on.
void sample(const ntiWarpRowCtx& ctx, WarpPieces pieces, const ntiImage& from,
            WarpPoint<int> origin) {
    const ntiImage& dst = *ctx.dst;
    if (hasFourChannels(from.format)) {
        const WarpPlane<Pixel4x16> src{planeRows<Pixel4x16>(from), origin.x, origin.y};
        ZARN_SIMD(nti_warpRowC4)(src, planeRows<Pixel4x16>(dst), pieces, ctx.flag);
        return;
    }
    const WarpPlane<uint8_t> luma{planeRows(from), origin.x, origin.y};
    if (from.format == kVIFormatGray) {
        ZARN_SIMD(nti_warpRowY)(luma, planeRows(dst), pieces);
        return;
    }
    // A pair covers two luma columns and two rows, so the chroma origin is half the luma one; an
    // odd origin would shift the chroma against the luma.
    const WarpPlanesNV src{luma, {planeRows<ChromaPair>(from, 1), origin.x / 2, origin.y / 2}};
    ZARN_SIMD(nti_warpRowNV)(src, planeRows(dst), planeRows<ChromaPair>(dst, 1), pieces);
}

/// Whether a box stays `before` pixels from the image's left and top and `after` from its right and
/// bottom. Negative distances lie outside.
bool staysWithin(const WarpBox& box, const ntiImage& image, int before, int after) {
    return box.minX >= before && box.minY >= before && box.maxX < image.width - after &&
           box.maxY < image.height - after;
}

template <typename Real>
int warpBlock(const ntiWarpRowCtx& ctx, const WarpBlock& block, const VRect& part) {
    const ntiImage& src = *ctx.src;
    const DisplacementField<Real> field(block, part);
    std::optional<WarpBox> box = field.footprint();
    if (!box || !staysWithin(*box, src, -ctx.margin, -ctx.margin)) {
        return kNtiWarpTooLarge;
    }

    // Four-channel images need one more pixel of room on each side. At 640 columns a box may reach
    // column 637 and still be read from the source directly, or 636 with the extra pixel.
    const int cubicReach = hasFourChannels(src.format) ? 1 : 0;
    if (staysWithin(*box, src, cubicReach, 2 + cubicReach)) {
        field.forEachBand([&](WarpPieces pieces) { sample(ctx, pieces, src, {}); });
        return kNtiOk;
    }

    ntiImage copy;
    nti_getBlockImg(ctx.memMgr, *box, src, copy);
    if (!copy.data[0]) {
        return kNtiNoData;
    }
    // Read after nti_getBlockImg has had the box, as sample relies on this being the even position
    // where the copy begins.
    const WarpPoint<int> origin{box->minX, box->minY};
    field.forEachBand([&](WarpPieces pieces) { sample(ctx, pieces, copy, origin); });
    return ntiImageFreeV2(ctx.memMgr, &copy);
}

// ---- The whole image ---------------------------------------------------------------------------

int quarterOfSmallerSide(VSize size) {
    return std::min(size.width, size.height) / 4;
}

int nti_warpBlockRow(const ntiWarpRowCtx& ctx) {
    const VSize size = ctx.dst->size();
    // Gray displacements are interpolated in double and those of the other formats in float, so
    // exchanging the two can change output pixels.
    const auto warp = ctx.dst->format == kVIFormatGray ? warpBlock<double> : warpBlock<float>;
    // A partly filled last block counts too: 1000 columns with a shift of 6 give blocks 0 to 15,
    // the last with 40 columns.
    for (int col = 0; col <= (size.width - 1) >> ctx.blockShift; ++col) {
        const WarpBlock block =
            nti_mapBlockCorners(size, col, ctx.row, ctx.blockShift, ctx.inverse);
        if (marginAround(block.box, size.width, size.height) > quarterOfSmallerSide(size)) {
            return kNtiWarpTooLarge;
        }
        VRect part;
        ZARN_RETURN_IF_ERROR(nti_clipBlock(block, size, ctx.margin, part));
        ZARN_RETURN_IF_ERROR(warp(ctx, block, part));
    }
    return kNtiOk;
}

/// Warps the rows of blocks, each with a copy of `plan` that it keeps in `contexts`.
int nti_AlignImage_Perspective(const ntiWarpRowCtx& plan, ntiWarpRowCtx* contexts, int rowNum) {
    const int format = plan.src->format;
    const bool isWarpable =
        format == kVIFormatGray || isSemiPlanar8(format) || hasFourChannels(format);
    // The images must not share plane 0, as source pixels would be overwritten while later blocks
    // still need them.
    if (plan.src->data[0] == plan.dst->data[0] || !isWarpable) {
        return kNtiInvalidParam;
    }
    if (!contexts) {
        return kNtiNoData;
    }
    ZARN_RETURN_IF_ERROR(ntiImageCheckPlanes(plan.src));
    ZARN_RETURN_IF_ERROR(ntiImageCheckPlanes(plan.dst));

    for (int row = 0; row < rowNum; ++row) {
        // Each context is built in the pool's memory as a copy of the plan, and only then gets its
        // own row number.
        std::construct_at(contexts + row, plan)->row = row;
        ZARN_RETURN_IF_ERROR(nti_warpBlockRow(contexts[row]));
    }
    return kNtiOk;
}

/// The log2 of the block size that puts at most 22 blocks along the longer side. A tiny image is
/// one block.
int blockShiftFor(VSize size) {
    constexpr int kMaxShift = 10;
    constexpr int kMaxBlocks = 22;
    constexpr int kTinySide = 20;
    static_assert(1 << kMaxShift == kMaxWarpPiece);

    const int side = std::max(size.width, size.height);
    int shift = side < kTinySide ? kMaxShift : 1;
    // A side of 1920 stops at shift 7, since 22 * 64 = 1408 is too small and 22 * 128 = 2816 is
    // enough, which gives 15 blocks. A side under 20 starts at the maximum and skips the loop.
    while (shift < kMaxShift && side >= kMaxBlocks << shift) {
        ++shift;
    }
    return shift;
}

int WrappingProcess_Block(const ntiImage& src, const double* homography, const ntiImage& dst,
                          uint32_t flag) {
    const int shift = blockShiftFor(dst.size());
    // Rounding in 64 bits keeps a size near the int limit from overflowing. 1080 rows with a shift
    // of 7 become 1152, or 9 rows of blocks.
    const auto alignedWidth = roundUp<int64_t>(dst.width, 1 << shift);
    const auto alignedHeight = roundUp<int64_t>(dst.height, 1 << shift);
    const InverseHomography inverse(homography);
    // The reach is taken over the rounded-up area because the corners of the last blocks may lie
    // beyond the image.
    const WarpBox reach = nti_getWarpMargin(inverse, alignedWidth, alignedHeight);

    const auto rowNum = static_cast<int>(alignedHeight >> shift);
    const auto contexts = allocatePooled<ntiWarpRowCtx>(nullptr, rowNum, "WrappingProcess_Block");

    const int64_t margin = marginAround(reach, alignedWidth, alignedHeight);
    if (margin >= quarterOfSmallerSide(dst.size())) {
        return kNtiWarpTooLarge;
    }
    // The cast loses nothing, as the margin is below a quarter of a side by now. Row 0 is replaced
    // in each copy, and the null manager is the one the contexts were allocated with.
    const ntiWarpRowCtx plan{&src, &dst,   0, shift, inverse, static_cast<int>(margin),
                             flag, nullptr};
    return nti_AlignImage_Perspective(plan, contexts.get(), rowNum);
}

}  // namespace

int ntiWarpPerspective(const ntiImage* src, ntiWarpMode mode, const double* homography,
                       ntiImage* dst, uint32_t flag) {
    if (!src || !dst) {
        return kNtiNoData;
    }
    if (src->format != dst->format) {
        return kNtiInvalidParam;
    }
    if (!src->data[0] || !dst->data[0] || !homography) {
        return kNtiNoData;
    }
    if (mode != kNtiWarpBlockMode || src->width < 1 || src->height < 1 ||
        src->size() != dst->size()) {
        return kNtiUnsupported;
    }
    // Tested before the inverse is made, so that no NaN or infinity enters it from the matrix.
    if (!std::all_of(homography, homography + 9, [](double m) { return std::isfinite(m); })) {
        return kNtiInvalidParam;
    }
    return WrappingProcess_Block(*src, homography, *dst, flag);
}

}  // namespace zarn
