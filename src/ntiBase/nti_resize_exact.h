#pragma once

// Resizing by exactly 2 or 4, which needs neither table nor buffer. These kernels round in ways of
// their own. Rows hold the samples of kChannels interleaved channels.

#include <algorithm>

#include "base/dispatch.h"
#include "base/rows.h"
#include "ntiBase/nti_resize_taps.h"

namespace zarn {

// ---- Reductions --------------------------------------------------------------------------------

enum class Mean { kRounded, kTruncated };

/// The mean of the 2 x 2 samples of one channel that start at `upper` and `lower`.
template <int kChannels, Mean kMean, typename T>
T meanOfBlock(const T* upper, const T* lower) {
    const Weighted<T> sum = Weighted<T>{upper[0]} + upper[kChannels] + lower[0] + lower[kChannels];
    return static_cast<T>((sum + (kMean == Mean::kRounded ? 2 : 0)) >> 2);
}

/// The rounded 2 x 2 means of bytes in 1 or 2 interleaved channels: a gray plane or a chroma plane.
ZARN_SIMD_DECLARE(void halveRows(Rows<const uint8_t> src, Rows<uint8_t> dst, int channels,
                                 RowBand band));

/// Each destination pixel is the mean of the centre 2 x 2 of its block of kRatio x kRatio.
template <int kRatio, int kChannels, Mean kMean, typename T>
void reduceExactly(Rows<const T> src, Rows<T> dst, RowBand band) {
    if constexpr (sizeof(T) == 1 && kRatio == 2 && kChannels <= 2 && kMean == Mean::kRounded) {
        ZARN_SIMD(halveRows)(src, dst, kChannels, band);
        return;
    }
    constexpr int kCentre = kRatio / 2 - 1;
    const int width = dst.width() / kChannels;
    for (int y = band.start; y < band.end; ++y) {
        const T* upper = src.row(kRatio * y + kCentre) + kCentre * kChannels;
        const T* lower = src.row(kRatio * y + kCentre + 1) + kCentre * kChannels;
        T* out = dst.row(y);
        vectorised([=] {
            for (int x = 0; x < width; ++x) {
                for (int k = 0; k < kChannels; ++k) {
                    const int i = kRatio * x * kChannels + k;
                    out[x * kChannels + k] = meanOfBlock<kChannels, kMean>(upper + i, lower + i);
                }
            }
        });
    }
}

// ---- Twofold enlargement -----------------------------------------------------------------------

/// The value a quarter of the way from `nearer` to `farther`, as two rounded halvings.
template <typename T>
T cascade(T nearer, T farther) {
    const auto mean = [](T p, T q) { return static_cast<T>((Weighted<T>{p} + q + 1) >> 1); };
    return mean(nearer, mean(nearer, farther));
}

/// The cascade in both directions, from a sample and its neighbour in the nearer and farther row.
template <typename T>
struct CascadeForm {
    T operator()(T nearest, T beside, T farther, T diagonal) const {
        return cascade(cascade(nearest, beside), cascade(farther, diagonal));
    }
};

/// Makes destination row y. Its first and last pixel are copied from the nearer source row.
template <int kChannels, typename T, typename Form>
void doubleRow(Rows<const T> src, Rows<T> dst, int y, Form form) {
    const T* nearer = src.row(y / 2);
    const T* farther = src.row(std::clamp(y / 2 + (y % 2 == 0 ? -1 : 1), 0, src.height() - 1));
    const int last = src.width() - kChannels;
    T* out = dst.row(y);
    std::copy_n(nearer, kChannels, out);
    vectorised([=] {
        for (int x = 0; x < last / kChannels; ++x) {
            for (int k = 0; k < kChannels; ++k) {
                const int i = x * kChannels + k;
                const T left = nearer[i], right = nearer[i + kChannels];
                const T farLeft = farther[i], farRight = farther[i + kChannels];
                out[(2 * x + 1) * kChannels + k] = form(left, right, farLeft, farRight);
                out[(2 * x + 2) * kChannels + k] = form(right, left, farRight, farLeft);
            }
        }
    });
    std::copy_n(nearer + last, kChannels, out + dst.width() - kChannels);
}

/// The rows of an even band as pairs between two source rows: a band's last row goes with the next.
inline RowBand pairedRows(RowBand band, int dstHeight) {
    return {std::max(band.start - 1, 0), band.end == dstHeight ? band.end : band.end - 1};
}

template <int kChannels, typename T>
void enlargeTwofold(Rows<const T> src, Rows<T> dst, RowBand band) {
    for (int y = band.start; y < band.end; ++y) {
        doubleRow<kChannels>(src, dst, y, CascadeForm<T>{});
    }
}

// ---- Fourfold enlargement ----------------------------------------------------------------------

/// Eight times the value that lies `eighths` of the way from p to q, plus the half that rounds it.
template <typename T>
Weighted<T> weighEighths(Weighted<T> p, Weighted<T> q, Weighted<T> eighths) {
    return static_cast<Weighted<T>>(static_cast<Weighted<T>>(8 - eighths) * p + eighths * q + 4);
}

/// Fills two pixels at an end of a row from the source column at that end.
template <int kChannels, typename T>
void quadrupleEdge(const T* upper, const T* lower, int eighths, T* out) {
    for (int k = 0; k < kChannels; ++k) {
        const Weighted<T> sum = weighEighths<T>(upper[k], lower[k], eighths);
        // Signed 32-bit samples round toward zero here, and only here.
        const auto blend = static_cast<T>(std::is_same_v<T, int32_t> ? sum / 8 : sum >> 3);
        out[k] = out[kChannels + k] = upper == lower ? upper[k] : blend;
    }
}

/// Two stages, each rounded, the horizontal one first.
template <int kChannels, typename T>
void quadrupleRow(const T* upper, const T* lower, Weighted<T> eighths, T* out, int srcWidth) {
    const int last = (srcWidth - 1) * kChannels;
    quadrupleEdge<kChannels>(upper, lower, eighths, out);
    vectorised([=] {
        for (int x = 0; x < srcWidth - 1; ++x) {
            for (int k = 0; k < kChannels; ++k) {
                const int i = x * kChannels + k;
                const T left = upper[i], right = upper[i + kChannels];
                const T lowLeft = lower[i], lowRight = lower[i + kChannels];
                for (int step = 0; step < 4; ++step) {
                    const Weighted<T> top = weighEighths<T>(left, right, 2 * step + 1) >> 3;
                    const Weighted<T> low = weighEighths<T>(lowLeft, lowRight, 2 * step + 1) >> 3;
                    out[(4 * x + 2 + step) * kChannels + k] =
                        static_cast<T>(weighEighths<T>(top, low, eighths) >> 3);
                }
            }
        }
    });
    quadrupleEdge<kChannels>(upper + last, lower + last, eighths, out + 4 * last + 2 * kChannels);
}

template <int kChannels, typename T>
void enlargeFourfold(Rows<const T> src, Rows<T> dst, RowBand band) {
    for (int y = band.start; y < band.end; ++y) {
        // Rows 4k + 2 to 4k + 5 lie 1, 3, 5 and 7 eighths of the way from source row k to the next.
        const int k = (y - 2) >> 2;
        quadrupleRow<kChannels>(src.row(std::max(k, 0)), src.row(std::min(k + 1, src.height() - 1)),
                                2 * ((y - 2) & 3) + 1, dst.row(y), src.width() / kChannels);
    }
}

}  // namespace zarn
