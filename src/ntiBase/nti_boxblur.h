#pragma once

// Filters over the square of side 2 * radius + 1 around each pixel, with the borders repeated. They
// write the rows of `dst` from `start` up to `end`. `dst` has the size of `src`, and the square is
// not wider than they are.

#include "base/rows.h"

namespace zarn {

struct WindowBand {
    int radius;
    int start;
    int end;
};

/// The working memory of either filter, in 32-bit words.
constexpr int windowScratchWords(int width, int radius) {
    return width + 2 * radius;
}

/// The rounded mean. T is uint8_t, uint16_t or int16_t.
template <typename T>
void boxBlurRows(Rows<const T> src, Rows<T> dst, WindowBand band, int32_t* scratch);

/// `value` where the square holds it, and `fill` elsewhere.
void expandRows(Rows<const uint8_t> src, Rows<uint8_t> dst, WindowBand band, uint8_t value,
                uint8_t fill, int32_t* scratch);

}  // namespace zarn
