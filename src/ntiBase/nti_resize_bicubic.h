#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "base/numeric.h"
#include "base/rows.h"
#include "ntiBase/nti_resize_taps.h"

namespace zarn {

/// The four source rows, or columns, around a destination one, with their cubic weights.
struct CubicTaps {
    static constexpr int kCount = 4;
    static constexpr int kBits = 11;  ///< of a weight

    CubicTaps(int i, int srcLen, int dstLen) {
        const float scale = static_cast<float>(srcLen) / static_cast<float>(dstLen);
        const float position = (static_cast<float>(i) + 0.5F) * scale - 0.5F;
        const auto below = static_cast<int>(std::floor(position));
        // The taps move inward at the edges; where they cannot fit, they repeat the edge instead.
        const int base = srcLen >= kCount ? std::clamp(below, 1, srcLen - 3) : below;
        const float f = base == below ? position - static_cast<float>(below) : 0.0F;

        // The Keys kernel with a = -0.75, within one pixel of its centre and beyond.
        const auto inner = [](float d) { return (1.25F * d - 2.25F) * d * d + 1; };
        const auto outer = [](float d) { return ((-0.75F * d + 3.75F) * d - 6) * d + 3; };
        std::array<float, kCount> shares{outer(1 + f), inner(f), inner(1 - f)};
        shares[3] = 1 - shares[0] - shares[1] - shares[2];
        for (int tap = 0; tap < kCount; ++tap) {
            index[tap] = std::clamp(base - 1 + tap, 0, srcLen - 1);
            weight[tap] = static_cast<int>(shares[tap] * (1 << kBits));
        }
    }

    std::array<int, kCount> index;
    std::array<int, kCount> weight;
};

template <typename T>
void resizeBicubic(Rows<const T> src, Rows<T> dst, int channels, RowBand band) {
    for (int y = band.start; y < band.end; ++y) {
        const CubicTaps rows(y, src.height(), dst.height());
        for (int i = 0; i < dst.width(); ++i) {
            const CubicTaps columns(i / channels, src.width() / channels, dst.width() / channels);
            int64_t sum = 0;
            for (int r = 0; r < CubicTaps::kCount; ++r) {
                for (int c = 0; c < CubicTaps::kCount; ++c) {
                    sum += int64_t{rows.weight[r]} * columns.weight[c] *
                           src[rows.index[r]][columns.index[c] * channels + i % channels];
                }
            }
            dst[y][i] = saturate<T>(sum >> 2 * CubicTaps::kBits);
        }
    }
}

}  // namespace zarn
