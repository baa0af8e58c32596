#pragma once

// The loops of the resize at any ratio: a horizontal pass over each source row that is needed,
// without rounding, then a vertical blend of two such rows.

#include <cstring>

#include "base/dispatch.h"
#include "base/rows.h"
#include "ntiBase/nti_resize_plan.h"
#include "ntiBase/nti_resize_taps.h"

namespace zarn {

/// The destination sample between two horizontal results. A mean of samples cannot leave their
/// range, so nothing needs saturating.
template <typename T>
T blendSamples(Weighted<T> upper, Weighted<T> lower, int weight) {
    constexpr int kShift = 2 * kWeightBits;
    constexpr int kHalf = 1 << (kShift - 1);
    using Sum = std::common_type_t<Weighted<T>, int>;
    const Sum sum = Sum(kWholeWeight - weight) * upper + Sum(weight) * lower;
    if constexpr (std::is_same_v<T, int16_t>) {  // halves away from zero
        return static_cast<T>((sum + kHalf - (sum < 0)) >> kShift);
    } else {
        return static_cast<T>((sum + kHalf) >> kShift);
    }
}

ZARN_SIMD_DECLARE(void blendRows8(const uint16_t* upper, const uint16_t* lower, int weight,
                                  uint8_t* out, int count));

template <typename T>
void blendRows(const Weighted<T>* upper, const Weighted<T>* lower, int weight, T* out, int count) {
    if constexpr (std::is_same_v<T, uint8_t>) {
        ZARN_SIMD(blendRows8)(upper, lower, weight, out, count);
    } else {
        vectorised([=] {
            for (int x = 0; x < count; ++x) {
                out[x] = blendSamples<T>(upper[x], lower[x], weight);
            }
        });
    }
}

/// Whether the horizontal pass has vector code for these samples.
template <typename T>
constexpr bool kHasBlendPlan = std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t>;

/// The horizontal pass over one row.
template <int kChannels, typename T>
void blendColumns(XTable table, const ColumnPlan& plan, const T* src, Weighted<T>* out) {
    if constexpr (std::is_same_v<T, uint8_t>) {
        if (plan.isUsable()) {
            return ZARN_SIMD(blendColumns8)(plan, src, out);
        }
    } else if constexpr (std::is_same_v<T, uint16_t>) {
        if (plan.isUsable()) {
            return ZARN_SIMD(blendColumns16)(plan, src, out);
        }
    }
    for (int x = 0; x < table.length; ++x) {
        const Tap tap = table[x];
        for (int k = 0; k < kChannels; ++k) {
            *out++ = Weighted<T>(kWholeWeight - tap.weight) * src[tap.first * kChannels + k] +
                     Weighted<T>(tap.weight) * src[tap.second * kChannels + k];
        }
    }
}

/// Makes the band's rows from the horizontal results that `resample(y, buffer)` gives.
template <typename T, typename Resample>
void blendBand(int srcHeight, Rows<T> dst, RowBand band, RowCache<Weighted<T>> cache,
               Resample resample) {
    const Axis rows(srcHeight, dst.height());
    for (int y = band.start; y < band.end; ++y) {
        const Tap tap = rows[y];
        const auto [upper, lower] =
            cache.fetch(tap.first, tap.weight == 0 ? tap.first : tap.second, resample);
        blendRows(upper, lower, tap.weight, dst.row(y), dst.width());
    }
}

/// Gives each pixel of the band the nearest source pixel. Pixels are moved as bytes, since a chroma
/// plane may lie at any address. `buffer` holds one padded destination row.
template <int kPixelBytes>
void pickNearest(Rows<const uint8_t> src, Rows<uint8_t> dst, RowBand band, XTable table,
                 const ColumnPlan& plan, uint8_t* buffer) {
    const Axis rows(src.height(), dst.height());
    int heldRow = -1;
    for (int y = band.start; y < band.end; ++y) {
        const int row = rows[y].nearest();
        if (row != heldRow && plan.isUsable()) {
            ZARN_SIMD(gatherColumns)(plan, src.row(row), buffer);
        } else if (row != heldRow) {
            for (int x = 0; x < table.length; ++x) {
                std::memcpy(buffer + x * kPixelBytes,
                            src.row(row) + table[x].nearest() * kPixelBytes, kPixelBytes);
            }
        }
        heldRow = row;
        std::copy_n(buffer, dst.width(), dst.row(y));
    }
}

}  // namespace zarn
