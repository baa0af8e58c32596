#include "algo/base/pixel_loops.h"

#include "base/simd.h"

ZARN_SIMD_BEGIN

void mapBytes(Rows<uint8_t> rows, const ByteMap& map) {
    const int tail = rows.width() / kVectorBytes * kVectorBytes;
    for (int y = 0; y < rows.height(); ++y) {
        uint8_t* row = rows.row(y);
        lookUpBytes(row, tail, map.data());
        for (int x = tail; x < rows.width(); ++x) {
            row[x] = map[row[x]];
        }
    }
}

void appendChannel(Rows<const uint8_t> colours, Rows<const uint8_t> fourth, Rows<uint8_t> dst) {
    for (int y = 0; y < fourth.height(); ++y) {
        const uint8_t* pixels = colours.row(y);
        const uint8_t* last = fourth.row(y);
        uint8_t* out = dst.row(y);
        forEachBlock<kVectorBytes>(
            fourth.width(),
            [=](int x) { storeExtendedPixels(out + 4 * x, pixels + 3 * x, last + x); },
            [=](int x) {
                std::copy_n(pixels + 3 * x, 3, out + 4 * x);
                out[4 * x + 3] = last[x];
            });
    }
}

ZARN_SIMD_END
