#pragma once

// From an image of three bytes per pixel into a network input of the same size and three channels.

#include "algo/base/tensor.h"
#include "base/dispatch.h"

namespace zarn {

enum class ChannelOrder { kSame, kReversed };

/// Stores convert(byte, c) as channel c of each cell. `convert` is a small arithmetic function that
/// the compiler can vectorise; it captures by value.
template <typename T, ChannelOrder kOrder = ChannelOrder::kSame, typename Convert>
void fillInput(const qel::POKTBuff& input, const VImage& image, Convert convert) {
    assert(image.size() == sizeOf(input) && input.chanNum == 3);
    const Rows<const uint8_t> pixels = rowsOf(image);
    const Rows<T> cells = rowsOf<T>(input);
    vectorised([=, width = image.width] {
        constexpr int kFirst = kOrder == ChannelOrder::kSame ? 0 : 2;
        for (int y = 0; y < pixels.height(); ++y) {
            const uint8_t* __restrict from = pixels.row(y);
            T* __restrict to = cells.row(y);
            for (int x = 0; x < width; ++x) {
                to[3 * x] = convert(from[3 * x + kFirst], 0);
                to[3 * x + 1] = convert(from[3 * x + 1], 1);
                to[3 * x + 2] = convert(from[3 * x + 2 - kFirst], 2);
            }
        }
    });
}

/// What the face networks take for a byte: 0 gives -1 and 255 gives 1.
constexpr float normaliseFaceByte(int value) {
    return (static_cast<float>(value) - 127.5f) * 0.007843138f;
}

/// Fills a float input with normaliseFaceByte of each byte.
void fillFaceInput(const qel::POKTBuff& input, const VImage& image);

/// Fills an input of an integer type so that the bytes 0 to 255 span the type's whole range.
/// Returns 0, or 4 for any other type.
int fillFullRangeInput(const qel::POKTBuff& input, const VImage& image, ChannelOrder order);

/// The grey that surrounds a letterboxed picture.
constexpr uint8_t kLetterboxGrey = 128;

}  // namespace zarn
