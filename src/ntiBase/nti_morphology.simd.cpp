/*
 * Finds the extreme of each 3 x 3 neighbourhood as a vertical extreme of three rows followed by a
 * horizontal one of three columns. extreme3x3 turns the sample type and the extreme into template
 * arguments. The filter then alternates the two passes, with two padded lines of scratch memory
 * between them.
 */
#include "ntiBase/nti_morphology.h"

#include "base/simd.h"

ZARN_SIMD_BEGIN
namespace {

template <Extreme kExtreme, typename V>
inline V pick(V a, V b, V c) {
    return kExtreme == Extreme::kMinimum ? min(min(a, b), c) : max(max(a, b), c);
}

/// The extreme of three rows, sample by sample.
template <Extreme kExtreme, typename V, typename T>
inline void pickRow(const T* a, const T* b, const T* c, T* out, int width) {
    forEachBlock<kLanes<V>>(
        width,
        [=](int x) {
            store(out + x, pick<kExtreme>(load<V>(a + x), load<V>(b + x), load<V>(c + x)));
        },
        [=](int x) {
            store(out + x, pick<kExtreme>(load<T>(a + x), load<T>(b + x), load<T>(c + x)));
        });
}

template <Extreme kExtreme, typename V, typename T>
[[gnu::flatten]] void filter(Rows<const T> src, Rows<T> dst, T* scratch) {
    const int width = src.width();
    const int last = src.height() - 1;
    const auto lineOf = [=](int y) { return scratch + y % 2 * (width + 2); };

    // The vertical pass runs one row ahead, so a row has been read for the last time before it is
    // written. That lets the filter work in place.
    for (int y = 0; y <= last + 1; ++y) {
        if (y <= last) {
            T* line = lineOf(y);
            pickRow<kExtreme, V>(src.row(std::max(y - 1, 0)), src.row(y),
                                 src.row(std::min(y + 1, last)), line + 1, width);
            // Repeating the edge samples cannot change an extreme, and it gives the horizontal
            // pass a neighbour on both sides of every column.
            line[0] = line[1];
            line[width + 1] = line[width];
        }
        if (y > 0) {
            const T* line = lineOf(y - 1);
            pickRow<kExtreme, V>(line, line + 1, line + 2, dst.row(y - 1), width);
        }
    }
}

template <typename V, typename T>
void filterAs(Extreme extreme, Rows<const uint8_t> src, Rows<uint8_t> dst, uint8_t* scratch) {
    const auto run = extreme == Extreme::kMinimum ? filter<Extreme::kMinimum, V, T>
                                                  : filter<Extreme::kMaximum, V, T>;
    run(src.as<const T>(), dst.as<T>(), reinterpret_cast<T*>(scratch));
}

}  // namespace

void extreme3x3(Extreme extreme, Sample sample, Rows<const uint8_t> src, Rows<uint8_t> dst,
                uint8_t* scratch) {
    // Signed samples need an order of their own: 0x8000 is the least S16 but lies midway in U16.
    switch (sample) {
        case Sample::kU8: return filterAs<U8, uint8_t>(extreme, src, dst, scratch);
        case Sample::kU16: return filterAs<U16, uint16_t>(extreme, src, dst, scratch);
        case Sample::kS16: return filterAs<I16, int16_t>(extreme, src, dst, scratch);
    }
}

ZARN_SIMD_END
