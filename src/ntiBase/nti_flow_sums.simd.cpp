/*
 * Computes Scharr gradients and sums their products, either with each other or with the difference
 * of two frames. scharrGradients packs the two slopes of a pixel into a pair of bytes, the layout
 * that both sums unpack into 16-bit lanes. The sums take complete groups of eight columns as
 * vector tiles and the columns left over one at a time. A tile is summed in 32 bits and then added
 * to 64-bit totals.
 */
#include "ntiBase/nti_flow_sums.h"

#include "base/simd.h"

// A window is a few vectors wide, so the loops run down strips of columns: what a row hands to the
// row below it then stays in registers.

ZARN_SIMD_BEGIN
namespace {

constexpr int kGroup = 8;
constexpr int kStrip = kLanes<I16>;  // one group or two

/// So many rows of a strip can be summed in 32 bits: 128 * 16 * (32 * 255) * 128 < 2^31.
constexpr int kRowsPerSum = 128;

template <int kCount>
using Columns = std::integral_constant<int, kCount>;

int groupedColumns(int width) {
    return width / kGroup * kGroup;
}

/// Covers the complete groups of a window with `tile(Columns<n>, x, firstRow, endRow)`.
template <typename Tile>
void forEachTile(int width, int height, Tile tile) {
    // Tiles end after kRowsPerSum rows so that the 32-bit sums can be emptied: 300 rows make tiles
    // of 128, 128 and 44.
    for (int top = 0; top < height; top += kRowsPerSum) {
        const int bottom = std::min(top + kRowsPerSum, height);
        int x = 0;
        for (; x + kStrip <= width; x += kStrip) {
            tile(Columns<kStrip>{}, x, top, bottom);
        }
        // Only strips of two groups can leave one here. At a width of 30 they take columns 0 to
        // 15, this tile takes 16 to 23, and the callers handle 24 to 29. The same columns thus go
        // through vector code whatever the size of a strip.
        if (x + kGroup <= width) {
            tile(Columns<kGroup>{}, x, top, bottom);
        }
    }
}

// ---- Gradients; one pair fills a 16-bit lane, x in the low byte ---------------------------------

I16 gradientX(U16 pairs) {
    // Moving the low byte up first lets the arithmetic shift bring its sign down: the pair 0x05fd
    // becomes 0xfd00 and then -3.
    return I16(pairs << 8) >> 8;
}

I16 gradientY(U16 pairs) {
    return I16(pairs) >> 8;
}

/// The Scharr operator's smoothing across the direction of the slope.
template <typename T>
T smooth(T before, T centre, T after) {
    return (before + after) * 3 + centre * 10;
}

/// What one source row adds to the gradients of the rows around it.
template <typename T>
struct ScharrRow {
    T difference, smoothed;
};

template <int kCount>
void scharrStrip(Rows<const uint8_t> src, Rows<ntiGradient> gradients, int x) {
    const auto filterRow = [=](int y) {
        const uint8_t* pixels = src.row(y) + x;
        const auto left = I16(loadWidened<kCount>(pixels - 1));
        const auto right = I16(loadWidened<kCount>(pixels + 1));
        return ScharrRow<I16>{right - left, smooth(left, I16(loadWidened<kCount>(pixels)), right)};
    };
    // Rows -1 and height() of the source are read too. Each source row is filtered once per strip,
    // then moves from below to middle to above.
    ScharrRow<I16> above = filterRow(-1);
    ScharrRow<I16> middle = filterRow(0);
    for (int y = 0; y < src.height(); ++y) {
        const ScharrRow<I16> below = filterRow(y + 1);
        const auto sx = U16(smooth(above.difference, middle.difference, below.difference));
        const auto sy = U16(below.smoothed - above.smoothed);
        // A slope of one gray level per pixel gives 32, hence the shift by 5. The extremes 4080
        // and -4080 become 127 and -128, which just fit a byte. Unsigned shifts are enough, since
        // only bits 5 to 12 are kept: -4080 is 0xf010 and gives 0x80.
        storeFirst<kCount>(gradients.row(y) + x, (sx >> 5 & 0x00ff) | (sy << 3 & 0xff00));
        above = middle;
        middle = below;
    }
}

// The strip's filter for a single column, in int. Its shifts round down, as the masked ones do, so
// both give equal gradients.
void scharrColumn(Rows<const uint8_t> src, Rows<ntiGradient> gradients, int x) {
    const auto filterRow = [=](int y) {
        const uint8_t* pixel = src.row(y) + x;
        return ScharrRow<int>{pixel[1] - pixel[-1], smooth<int>(pixel[-1], pixel[0], pixel[1])};
    };
    ScharrRow<int> above = filterRow(-1);
    ScharrRow<int> middle = filterRow(0);
    for (int y = 0; y < src.height(); ++y) {
        const ScharrRow<int> below = filterRow(y + 1);
        gradients.row(y)[x] = {
            static_cast<int8_t>(smooth(above.difference, middle.difference, below.difference) >> 5),
            static_cast<int8_t>((below.smoothed - above.smoothed) >> 5)};
        above = middle;
        middle = below;
    }
}

template <int kCount>
void scharrStrips(Rows<const uint8_t> src, Rows<ntiGradient> gradients) {
    forEachBlock<kCount>(
        src.width(), [=](int x) { scharrStrip<kCount>(src, gradients, x); },
        [=](int x) { scharrColumn(src, gradients, x); });
}

// ---- Mismatch ----------------------------------------------------------------------------------

template <int kCount>
void addMismatchOfTile(const ntiFlowWindow& window, int x, int top, int bottom, ntiMismatch& sum) {
    const auto fractionX = static_cast<uint16_t>(256 - window.wx);
    const auto fractionY = static_cast<uint16_t>(256 - window.wy);
    const ptrdiff_t stride = window.stride;
    // Gives 256 times the blended sample, at most 65280, so any wraparound on the way cancels out.
    // With 200 on the left, 100 on the right and a fraction of 64 it is 51200 - 6400 = 44800, or
    // 175 * 256.
    const auto sampleRow = [=, first = window.pSrcJ + x](int y) {
        const U16 left = loadWidened<kCount>(first + y * stride);
        const U16 right = loadWidened<kCount>(first + y * stride + 1);
        return (left << 8) + (right - left) * fractionX;
    };

    I32 sumX{}, sumY{};
    // The lower row of one step is the upper row of the next. J is read one row below and one
    // column to the right of the tile, even where the weights are 256.
    U16 upper = sampleRow(top);
    for (int y = top; y < bottom; ++y) {
        const U16 lower = sampleRow(y + 1);
        const U16 pixels = loadWidened<kCount>(window.pSrcI + y * stride + x);
        const auto difference = I16((pixels << 5) - blendWords<11>(upper, lower, fractionY));
        const U16 pairs = loadFirst<kCount>(window.gradients.row(y) + x);
        sumX = addProducts(sumX, difference, gradientX(pairs));
        sumY = addProducts(sumY, difference, gradientY(pairs));
        upper = lower;
    }
    // The factor 8 takes 1/32 of a gray level to 1/256, the unit of the single columns. It is
    // applied in 64 bits because a full tile can already come close to 2^31.
    sum.x += 8 * int64_t{sumLanes(sumX)};
    sum.y += 8 * int64_t{sumLanes(sumY)};
}

void addMismatchOfColumn(const ntiFlowWindow& window, int x, ntiMismatch& sum) {
    const ptrdiff_t stride = window.stride;
    const auto sampleRow = [&](int y) {
        const uint8_t* pixel = window.pSrcJ + y * stride + x;
        return 256 * pixel[1] + window.wx * (pixel[0] - pixel[1]);
    };

    int upper = sampleRow(0);
    for (int y = 0; y < window.gradients.height(); ++y) {
        const int lower = sampleRow(y + 1);
        // The weight belongs to the upper row: at wy = 64, upper 25600 and lower 51200 give 51200
        // - 6400 = 44800.
        const int sample = lower + (window.wy * (upper - lower) >> 8);
        const int64_t difference = 256 * window.pSrcI[y * stride + x] - sample;
        const ntiGradient gradient = window.gradients.row(y)[x];
        sum.x += difference * gradient.x;
        sum.y += difference * gradient.y;
        upper = lower;
    }
}

}  // namespace

void scharrGradients(Rows<const uint8_t> src, Rows<ntiGradient> gradients) {
    if (src.width() < kStrip) {
        return scharrStrips<kGroup>(src, gradients);
    }
    scharrStrips<kStrip>(src, gradients);
}

ntiMismatch sumMismatch(const ntiFlowWindow& window) {
    const int width = window.gradients.width();
    ntiMismatch sum;
    forEachTile(width, window.gradients.height(), [&](auto columns, int x, int top, int bottom) {
        addMismatchOfTile<columns()>(window, x, top, bottom, sum);
    });
    for (int x = groupedColumns(width); x < width; ++x) {
        addMismatchOfColumn(window, x, sum);
    }
    return sum;
}

ntiGradientMatrix sumGradientMatrix(Rows<const ntiGradient> gradients) {
    const int width = gradients.width();
    ntiGradientMatrix sum;
    forEachTile(width, gradients.height(), [&](auto columns, int x, int top, int bottom) {
        I32 xx{}, xy{}, yy{};
        for (int y = top; y < bottom; ++y) {
            const U16 pairs = loadFirst<columns()>(gradients.row(y) + x);
            xx = addProducts(xx, gradientX(pairs), gradientX(pairs));
            xy = addProducts(xy, gradientX(pairs), gradientY(pairs));
            yy = addProducts(yy, gradientY(pairs), gradientY(pairs));
        }
        // A product is at most 128 * 128, so a tile of 128 rows and 16 columns stays within 2^25.
        sum = {sum.xx + sumLanes(xx), sum.xy + sumLanes(xy), sum.yy + sumLanes(yy)};
    });
    for (int x = groupedColumns(width); x < width; ++x) {
        for (int y = 0; y < gradients.height(); ++y) {
            const auto [gx, gy] = gradients.row(y)[x];
            sum = {sum.xx + gx * gx, sum.xy + gx * gy, sum.yy + gy * gy};
        }
    }
    return sum;
}

ZARN_SIMD_END
