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

/// byte / 255.0f without the division. The reciprocal of 255 would be a bit off for half of the
/// bytes; that of 765 happens to round well enough for all of them, and three times a byte is
/// still exact. Two plain roundings, without a fused step, give the same bytes everywhere.
constexpr int kUnitFactor = 3;
constexpr float kUnitScale = 1.0f / (kUnitFactor * UINT8_MAX);

void toUnitFloats(Rows<const uint8_t> bytes, Rows<float> units) {
    for (int y = 0; y < bytes.height(); ++y) {
        const uint8_t* from = bytes.row(y);
        float* to = units.row(y);
        forEachBlock<kVectorBytes>(
            bytes.width(),
            [=](int x) {
                const std::array<I32, 4> products = loadWidenedFourfold<kUnitFactor>(from + x);
                for (int i = 0; i < 4; ++i) {
                    store(to + x + i * kLanes<I32>, toFloat(products[i]) * kUnitScale);
                }
            },
            [=](int x) { to[x] = static_cast<float>(kUnitFactor * from[x]) * kUnitScale; });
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
