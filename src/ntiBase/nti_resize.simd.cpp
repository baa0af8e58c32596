/*
 * Holds vector loops of the resize: gathering or blending columns by a ColumnPlan, blending two
 * rows, and halving by 2 x 2 means. The column functions share forEachGathered, which looks up the
 * source bytes for one output vector at a time and passes them on to be stored or weighted.
 * Blended columns keep the scale of their weights, which blendRows8 removes when it makes bytes of
 * two such rows.
 */
#include "base/simd.h"
#include "ntiBase/nti_resizeTemplate.h"
#include "ntiBase/nti_resize_exact.h"
#include "ntiBase/nti_resize_plan.h"

ZARN_SIMD_BEGIN

namespace {

static_assert(ColumnPlan::kGroupBytes == kGroupBytes && ColumnPlan::padded(1) % kVectorBytes == 0);

/// Calls `use(offset, vector)` for each vector of the gathered row.
template <int kWindowGroups = 1, typename Use>
void forEachGathered(const ColumnPlan& plan, const void* src, Use use) {
    // Turns the plan's window size into a template argument before the loop starts: a call whose
    // window is too small hands over to the next size, up to the largest.
    if constexpr (kWindowGroups < ColumnPlan::kMaxWindowGroups) {
        if (plan.windowGroups > kWindowGroups) {
            return forEachGathered<kWindowGroups + 1>(plan, src, use);
        }
    }
    const auto* row = static_cast<const uint8_t*>(src);
    const int32_t* starts = plan.starts;
    const uint8_t* indices = plan.indices;
    // The last step handles a whole vector too, so the plan's tables and the output need room up
    // to a multiple of kVectorBytes.
    for (ptrdiff_t offset = 0, end = plan.bytes; offset < end; offset += kVectorBytes) {
        use(offset, lookUp<kWindowGroups>(row, starts, load<U8>(indices + offset)));
        starts += kVectorBytes / kGroupBytes;
    }
}

}  // namespace

void gatherColumns(const ColumnPlan& plan, const uint8_t* src, uint8_t* out) {
    forEachGathered(plan, src, [out](ptrdiff_t offset, U8 pixels) { store(out + offset, pixels); });
}

void blendColumns8(const ColumnPlan& plan, const uint8_t* src, uint16_t* out) {
    forEachGathered(plan, src, [out, weights = plan.weights](ptrdiff_t offset, U8 pairs) {
        // Two gathered bytes make one 16-bit result, so byte offset 32 is element 16 of the
        // output.
        store(out + offset / sizeof *out, blendPairs(pairs, load<U8>(weights + offset)));
    });
}

void blendColumns16(const ColumnPlan& plan, const uint16_t* src, uint32_t* out) {
    forEachGathered(plan, src, [out, weights = plan.weights](ptrdiff_t offset, U8 pairs) {
        store(out + offset / sizeof *out, blendPairs(U16(pairs), load<U16>(weights + offset)));
    });
}

void blendRows8(const uint16_t* upper, const uint16_t* lower, int weight, uint8_t* out, int count) {
    const auto blendAt = [=](int x) {
        return blendWords<kWeightBits>(load<U16>(upper + x), load<U16>(lower + x), weight);
    };
    forEachBlock<kLanes<U8>>(
        count,
        [=](int x) {
            // A vector of bytes takes two of words. The two stages together remove the weight bits
            // that blendSamples removes in one shift.
            store(out + x, packRounded<kWeightBits>(blendAt(x), blendAt(x + kLanes<U16>)));
        },
        [=](int x) { out[x] = blendSamples<uint8_t>(upper[x], lower[x], weight); });
}

namespace {

/// `count` bytes of a row halved, from the two source rows above and below it.
template <int kChannels>
void halveRow(const uint8_t* upper, const uint8_t* lower, uint8_t* out, int count) {
    const auto sumsAt = [=](int x) {
        // Four bytes add up to at most 1020, which a 16-bit lane holds with room for rounding.
        return sumPairs<kChannels>(load<U8>(upper + 2 * x)) +
               sumPairs<kChannels>(load<U8>(lower + 2 * x));
    };
    const auto block = [=](int x) {
        store(out + x, packRounded<2>(sumsAt(x), sumsAt(x + kLanes<U16>)));
    };
    const auto item = [=](int x) {
        // Only the pixel number doubles, not the channel. With two channels, byte 5 is channel 1
        // of pixel 2, so its block starts at 2 * 5 - 1 = 9 and goes on at byte 11.
        const int at = 2 * x - x % kChannels;
        out[x] = meanOfBlock<kChannels, Mean::kRounded>(upper + at, lower + at);
    };
    // With two channels both `count` and a block are even, so that every block starts at a pixel.
    // Long rows go two vectors a step, which measured up to a tenth faster on source rows of 1920
    // bytes.
    if (count >= 2 * kLanes<U8>) {
        forEachBlock<2 * kLanes<U8>>(
            count,
            [=](int x) {
                block(x);
                block(x + kLanes<U8>);
            },
            item);
    } else {
        forEachBlock<kLanes<U8>>(count, block, item);
    }
}

}  // namespace

void halveRows(Rows<const uint8_t> src, Rows<uint8_t> dst, int channels, RowBand band) {
    for (int y = band.start; y < band.end; ++y) {
        const uint8_t* upper = src.row(2 * y);
        const uint8_t* lower = src.row(2 * y + 1);
        if (channels == 1) {
            halveRow<1>(upper, lower, dst.row(y), dst.width());
        } else {
            halveRow<2>(upper, lower, dst.row(y), dst.width());
        }
    }
}

ZARN_SIMD_END
