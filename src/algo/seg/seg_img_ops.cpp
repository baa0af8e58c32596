/*
 * Converts a network's one-channel output into a byte mask, scales masks and thresholds them. The
 * conversion checks type, rotation and size first, then picks a mapping to bytes that decode
 * applies, tile by tile when the image is also turned. Scaling works out the column taps once,
 * blends two source rows into a line of 16-bit sums, and blends that line into one target row.
 * Nothing is kept between calls, and failures come back as result codes.
 */
#include "algo/seg/seg_img_ops.h"

#include <memory>
#include <new>

#include "algo/base/pixel_loops.h"
#include "algo/base/tensor.h"
#include "base/check.h"
#include "base/numeric.h"
#include "ntiBase/nti_rotate.h"

namespace zarn {
namespace {

// ---- From a buffer -----------------------------------------------------------------------------

/// Where a part of an image lies once the image is turned clockwise by 90, 180 or 270 degrees.
VRect turnedPart(const VRect& part, VSize size, int rotation) {
    // The part seen from the opposite corner. Each turn takes its edges from this box, from the
    // original, or from both.
    const VRect mirrored{size.width - part.right, size.height - part.bottom, size.width - part.left,
                         size.height - part.top};
    switch (rotation) {
        // In a 100 x 50 image the part {0, 0, 64, 50} is mirrored to {36, 0, 100, 50} and lands at
        // {0, 0, 50, 64}: the left columns become the top rows of the 50 x 100 result.
        case 90: return {mirrored.top, part.left, mirrored.bottom, part.right};
        case 180: return mirrored;
        // Stands for 270; callers must have ruled out 0 and odd angles.
        default: return {part.top, mirrored.left, part.bottom, mirrored.right};
    }
}

/// A turn goes tile by tile, so that the bytes stay in the cache between the two passes.
template <typename T, typename ToByte>
void decode(const qel::POKTBuff& buff, const VImage& mask, int rotation, ToByte toByte) {
    const Rows<const T> cells(elementsOf<T>(buff).data(), buff.buffWid, buff.buffHei);
    if (rotation == 0) {
        transformRows(cells, rowsOf(mask), toByte);
        return;
    }
    constexpr int kTileSide = 64;
    uint8_t room[kTileSide * kTileSide];
    for (int y = 0; y < cells.height(); y += kTileSide) {
        for (int x = 0; x < cells.width(); x += kTileSide) {
            // Tiles at the right and bottom edges are cut to what is left, so width and height may
            // differ even though a full tile is square.
            const VRect part = clip({x, y, x + kTileSide, y + kTileSide}, sizeOf(buff));
            const Rows<uint8_t> tile(room, widthOf(part), heightOf(part));
            transformRows(cells.window(x, y, tile.width(), tile.height()), tile, toByte);
            // The tile is turned on its own, so the target must be the matching part of the mask;
            // at 90 and 270 its sides are swapped, like those of the turned tile.
            const VImage target = crop(mask, turnedPart(part, sizeOf(buff), rotation));
            ZARN_SIMD(rotateRows)(tile, rowsOf(target), rotation);
        }
    }
}

template <typename T>
void decodeWords(const qel::POKTBuff& buff, const VImage& mask, int rotation, bool revert,
                 float zeroPoint) {
    // Inverted before it is truncated: 3.7 gives 251, not 255 - 3.
    const float gain = (revert ? -255 : 255) * buff.scale;
    // With `revert` the result falls from 255 as the value rises, so a value at the zero point
    // gives 255 instead of 0.
    const float origin = revert ? 255 : 0;
    decode<T>(buff, mask, rotation,
              [=](float q) { return saturate<uint8_t>(origin + gain * (q - zeroPoint)); });
}

// ---- Scaling -----------------------------------------------------------------------------------

constexpr int kWeightBits = 7;
// Weights add up to 128, so a blended row reaches at most 255 * 128 = 32640 and fits into 16 bits.
constexpr int kWeightSum = 1 << kWeightBits;

/// A sample between source pixel `first` and the next one.
struct Tap {
    int32_t first;
    uint16_t firstWeight;
    uint16_t nextWeight;
};

// Maps a target index to the source by the ratio of the lengths, without a half-pixel shift. From
// 4 to 8 pixels, index 3 lies at 1.5: first is 1 and both weights are 64. `dstLength` must not be
// zero.
Tap tapAt(int index, int srcLength, int dstLength) {
    const float position =
        static_cast<float>(srcLength) / static_cast<float>(dstLength) * static_cast<float>(index);
    const int first = static_cast<int>(position);
    const auto weight = static_cast<uint16_t>((position - static_cast<float>(first)) * kWeightSum);
    return {first, static_cast<uint16_t>(kWeightSum - weight), weight};
}

/// Fills `line` with the weighted sum of two rows and repeats its last value behind it, so that
/// every column has a next one.
void blendRows(Rows<const uint8_t> src, Tap tap, uint16_t* line) {
    const uint8_t* upper = src.row(tap.first);
    // The last row has no successor and is blended with itself.
    const uint8_t* lower = src.row(std::min(tap.first + 1, src.height() - 1));
    vectorised([=, width = src.width()] {
        for (int x = 0; x < width; ++x) {
            line[x] = upper[x] * tap.firstWeight + lower[x] * tap.nextWeight;
        }
    });
    // Needs room for width + 1 values; blendColumns reads this one when a tap starts at the last
    // column.
    line[src.width()] = line[src.width() - 1];
}

// Both passes scaled by 128, so the shift by 14 removes both factors at once and drops the
// fraction.
void blendColumns(const uint16_t* line, const Tap* taps, std::span<uint8_t> row) {
    std::transform(taps, taps + row.size(), row.begin(), [=](const Tap& tap) {
        return (line[tap.first] * tap.firstWeight + line[tap.first + 1] * tap.nextWeight) >>
               (2 * kWeightBits);
    });
}

}  // namespace

int SegImgOps::buff2Mask(const qel::POKTBuff& buff, const VImage& mask, int rotation, bool revert) {
    const int type = buff.buffType;
    ZARN_REQUIRE(type == qel::kBuffUint8 || type == qel::kBuffInt16 || type == qel::kBuffUint16,
                 HBXResultInvalidParam, "Invalid bufftype %d", type);
    ZARN_REQUIRE(rotation == 0 || isTurn(rotation), HBXResultInvalidParam, "Invalid rotation %d",
                 rotation);
    if (mask.width < 1 || mask.height < 1) {
        return HBXResultSuccess;
    }
    // The mask must have exactly the turned size, since nothing is scaled here; resizeMask does
    // that as a separate step.
    ZARN_CHECK(mask.size() == turned(sizeOf(buff), rotation), HBXResultInvalidParam);

    if (type == qel::kBuffUint8) {
        // XOR with 255 equals 255 - q, so 200 becomes 55; XOR with 0 leaves the byte alone.
        const uint8_t flip = revert ? UINT8_MAX : 0;
        decode<uint8_t>(buff, mask, rotation, [=](uint8_t q) -> uint8_t { return q ^ flip; });
    } else if (type == qel::kBuffInt16) {
        decodeWords<int16_t>(buff, mask, rotation, revert, 0);
    } else {
        decodeWords<uint16_t>(buff, mask, rotation, revert, static_cast<float>(buff.zeroPoint));
    }
    return HBXResultSuccess;
}

int SegImgOps::resizeMask(const VImage& src, const VImage& dst) {
    if (isEmpty(wholeRect(src.size())) || isEmpty(wholeRect(dst.size()))) {
        return HBXResultSuccess;
    }
    const Rows<const uint8_t> from = rowsOf(src);
    const Rows<uint8_t> to = rowsOf(dst);
    if (src.size() == dst.size()) {
        copyRows(from, to);
        return HBXResultSuccess;
    }

    // The column taps are the same for every row. A failed allocation gives a null pointer here,
    // and so a result code rather than an exception.
    const std::unique_ptr<Tap[]> columns(new (std::nothrow) Tap[dst.width]);
    const std::unique_ptr<uint16_t[]> line(new (std::nothrow) uint16_t[src.width + 1]);
    ZARN_REQUIRE(columns && line, HBXResultNoMemory, "new memory failed!");
    for (int x = 0; x < dst.width; ++x) {
        columns[x] = tapAt(x, src.width, dst.width);
    }
    // Nothing is rounded between the two directions, so the one that vectorises can go first.
    for (int y = 0; y < dst.height; ++y) {
        blendRows(from, tapAt(y, src.height, dst.height), line.get());
        blendColumns(line.get(), columns.get(), to[y]);
    }
    return HBXResultSuccess;
}

int SegImgOps::binaryMask(const VImage& src, const VImage& dst, uint8_t high, uint8_t low,
                          uint8_t threshold) {
    // Only the top left part of `src` with the size of `dst` is read, so `src` must be at least
    // that large. The comparison is strict: a value equal to the threshold gives `low`.
    transformRows(rowsOf(src).window(0, 0, dst.width, dst.height), rowsOf(dst),
                  [=](uint8_t value) { return value > threshold ? high : low; });
    return HBXResultSuccess;
}

}  // namespace zarn
