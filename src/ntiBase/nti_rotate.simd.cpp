/*
 * Builds each rotation from a vertical flip, which costs nothing because it only changes how rows
 * are addressed, and one pass that moves pixels. The quarter turns use transpose, which works in
 * blocks as tall as a vector has lanes, and the half turn uses mirror. The two entry points differ
 * only in the sample type.
 */
#include "ntiBase/nti_rotate.h"

#include <array>

#include "base/simd.h"

ZARN_SIMD_BEGIN
namespace {

template <typename T>
Rows<T> upsideDown(Rows<T> rows) {
    // Starts at the last row and steps backwards, so no pixel is moved and writes through the view
    // land in the original rows.
    return {rows.row(rows.height() - 1), rows.width(), rows.height(), -rows.stride()};
}

/// Transposes as many rows as a vector has lanes, each one group wide.
template <typename V, typename T>
inline void transposeBlock(Rows<const T> src, Rows<T> dst) {
    constexpr int kSide = kGroupBytes / sizeof(T);
    std::array<V, kSide> lines;
#pragma GCC unroll 16
    for (int i = 0; i < kSide; ++i) {
        lines[i] = loadGroups<V>(src.row(i), kSide * src.stride());
    }
    // Each round moves one bit of an element's row number into its column number, and one back.
#pragma GCC unroll 4
    for (int round = 1; round < kSide; round *= 2) {
        const std::array<V, kSide> before = lines;
#pragma GCC unroll 8
        for (int i = 0; i < kSide / 2; ++i) {
            lines[2 * i] = zipLow(before[i], before[i + kSide / 2]);
            lines[2 * i + 1] = zipHigh(before[i], before[i + kSide / 2]);
        }
    }
#pragma GCC unroll 16
    for (int i = 0; i < kSide; ++i) {
        store(dst.row(i), lines[i]);
    }
}

template <typename V, typename T>
[[gnu::flatten]] void transpose(Rows<const T> src, Rows<T> dst) {
    constexpr int kColumns = kGroupBytes / sizeof(T);
    constexpr int kRows = kLanes<V>;
    // Below one block in either direction, the moved-back positions used further down would be
    // negative.
    if (src.width() < kColumns || src.height() < kRows) {
        for (int y = 0; y < src.height(); ++y) {
            for (int x = 0; x < src.width(); ++x) {
                dst.row(x)[y] = src.row(y)[x];
            }
        }
        return;
    }
    // The last block of either direction is moved back to end at the edge.
    for (int left = 0; left < src.width(); left += kColumns) {
        // With 20 columns of bytes, the second block starts at 4 instead of 16 and writes columns
        // 4 to 15 again with the same values.
        const int x = std::min(left, src.width() - kColumns);
        for (int top = 0; top < src.height(); top += kRows) {
            const int y = std::min(top, src.height() - kRows);
            transposeBlock<V>(src.window(x, y, kColumns, kRows), dst.window(y, x, kRows, kColumns));
        }
    }
}

template <typename V, typename T>
void mirror(Rows<const T> src, Rows<T> dst) {
    for (int y = 0; y < dst.height(); ++y) {
        const T* end = src.row(y) + src.width();
        T* out = dst.row(y);
        // With 16 lanes and a width of 20, the block at x = 0 reads columns 4 to 19 and reverses
        // them, so column 19 comes first.
        forEachBlock<kLanes<V>>(
            dst.width(), [=](int x) { store(out + x, reverse(load<V>(end - x - kLanes<V>))); },
            [=](int x) { out[x] = end[-1 - x]; });
    }
}

template <typename V, typename T>
void rotate(Rows<const T> src, Rows<T> dst, int degrees) {
    if (degrees == 90) {
        // Source pixel (x, y) lands in row x, column height - 1 - y.
        transpose<V>(upsideDown(src), dst);
    } else if (degrees == 180) {
        mirror<V>(upsideDown(src), dst);
    } else {
        // Any other angle is treated as 270: source pixel (x, y) lands in row width - 1 - x,
        // column y.
        transpose<V>(src, upsideDown(dst));
    }
}

}  // namespace

void rotateRows(Rows<const uint8_t> src, Rows<uint8_t> dst, int degrees) {
    rotate<U8>(src, dst, degrees);
}

void rotateRows16(Rows<const uint16_t> src, Rows<uint16_t> dst, int degrees) {
    rotate<U16>(src, dst, degrees);
}

ZARN_SIMD_END
