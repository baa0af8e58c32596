#include "ntiBase/nti_boxblur.h"

#include <cstdlib>
#include <functional>
#include <numeric>
#include <utility>

#include "base/dispatch.h"

namespace zarn {
namespace {

template <typename T>
const T* clampedRow(Rows<const T> rows, int y) {
    return rows.row(std::clamp(y, 0, rows.height() - 1));
}

/// Walks down the band. When `emit(y)` is called, `sums` holds for each column the sum of
/// `weigh(pixel)` over the rows of the window around row y.
template <typename T, typename Sum, typename Weigh, typename Emit>
void slideColumnSums(Rows<const T> src, WindowBand band, Sum* sums, Weigh weigh, Emit emit) {
    const int width = src.width();
    std::fill_n(sums, width, 0);
    for (int y = band.start - band.radius - 1; y < band.start + band.radius; ++y) {
        const T* row = clampedRow(src, y);
        for (int x = 0; x < width; ++x) {
            sums[x] += weigh(row[x]);
        }
    }
    for (int y = band.start; y < band.end; ++y) {
        const T* incoming = clampedRow(src, y + band.radius);
        const T* outgoing = clampedRow(src, y - band.radius - 1);
        for (int x = 0; x < width; ++x) {
            sums[x] += weigh(incoming[x]) - weigh(outgoing[x]);
        }
        emit(y);
    }
}

/// Repeats the first and the last of `width` elements `radius` times beyond their ends.
template <typename T>
void repeatEnds(T* first, int width, int radius) {
    std::fill_n(first - radius, radius, first[0]);
    std::fill_n(first + width, radius, first[width - 1]);
}

template <typename T>
void blurAnyRadius(Rows<const T> src, Rows<T> dst, WindowBand band, int32_t* scratch) {
    constexpr int kUnitBits = 31;
    const int side = 2 * band.radius + 1;
    const int64_t reciprocal = (int64_t{1} << kUnitBits) / (side * side);
    slideColumnSums(src, band, scratch + band.radius, std::identity(), [=](int y) {
        repeatEnds(scratch + band.radius, src.width(), band.radius);
        int64_t sum = std::accumulate(scratch, scratch + side - 1, int64_t{0});
        T* out = dst.row(y);
        for (int x = 0; x < src.width(); ++x) {
            sum += scratch[x + side - 1];
            const int64_t mean = (std::abs(sum) * reciprocal + (1 << (kUnitBits - 1))) >> kUnitBits;
            out[x] = static_cast<T>(sum < 0 ? -mean : mean);
            sum -= scratch[x];
        }
    });
}

/// Nine bytes add up within 16 bits, and no pixel waits for its neighbour's sum.
void blurBytes3x3(Rows<const uint8_t> src, Rows<uint8_t> dst, WindowBand band, uint16_t* sums) {
    const int width = src.width();
    for (int y = band.start; y < band.end; ++y) {
        const uint8_t* above = clampedRow(src, y - 1);
        const uint8_t* row = src.row(y);
        const uint8_t* below = clampedRow(src, y + 1);
        for (int x = 0; x < width; ++x) {
            sums[x + 1] = above[x] + row[x] + below[x];
        }
        repeatEnds(sums + 1, width, 1);
        uint8_t* out = dst.row(y);
        for (int x = 0; x < width; ++x) {
            const uint16_t rounded = sums[x] + sums[x + 1] + sums[x + 2] + 4;
            out[x] = rounded / 9;
        }
    }
}

/// Writes `value` where one of `side` flags in a row is set, and `fill` elsewhere. Each pass
/// doubles the stretch that a flag stands for; both `flags` and `spare` are used up.
void markStretches(uint8_t* flags, uint8_t* spare, int side, std::span<uint8_t> out, uint8_t value,
                   uint8_t fill) {
    const int width = static_cast<int>(out.size());
    int stretch = 1;
    for (; 2 * stretch < side; stretch *= 2) {
        for (int x = 0; x < width + side - 2 * stretch; ++x) {
            spare[x] = flags[x] | flags[x + stretch];
        }
        std::swap(flags, spare);
    }
    for (int x = 0; x < width; ++x) {
        out[x] = (flags[x] | flags[x + side - stretch]) != 0 ? value : fill;
    }
}

}  // namespace

template <typename T>
void boxBlurRows(Rows<const T> src, Rows<T> dst, WindowBand band, int32_t* scratch) {
    if constexpr (std::is_same_v<T, uint8_t>) {
        if (band.radius == 1) {
            vectorised([=] { blurBytes3x3(src, dst, band, reinterpret_cast<uint16_t*>(scratch)); });
            return;
        }
    }
    blurAnyRadius(src, dst, band, scratch);
}

template void boxBlurRows(Rows<const uint8_t>, Rows<uint8_t>, WindowBand, int32_t*);
template void boxBlurRows(Rows<const uint16_t>, Rows<uint16_t>, WindowBand, int32_t*);
template void boxBlurRows(Rows<const int16_t>, Rows<int16_t>, WindowBand, int32_t*);

void expandRows(Rows<const uint8_t> src, Rows<uint8_t> dst, WindowBand band, uint8_t value,
                uint8_t fill, int32_t* scratch) {
    // Each column's word of scratch is a 16-bit count and a byte in each of two rows of flags.
    const int columns = windowScratchWords(src.width(), band.radius);
    auto* counts = reinterpret_cast<uint16_t*>(scratch);
    auto* flags = reinterpret_cast<uint8_t*>(counts + columns);
    vectorised([=] {
        const auto matches = [value](uint8_t pixel) { return uint16_t{pixel == value}; };
        slideColumnSums(src, band, counts, matches, [=](int y) {
            std::transform(counts, counts + src.width(), flags + band.radius,
                           [](uint16_t count) { return count != 0; });
            repeatEnds(flags + band.radius, src.width(), band.radius);
            markStretches(flags, flags + columns, 2 * band.radius + 1, dst[y], value, fill);
        });
    });
}

}  // namespace zarn
