/*
 * Copies whole pixels one by one into a new image that has the turned size and no row padding.
 */
#pragma once

#include "support/test_image.h"

namespace zarn::test {

/// A one-plane image turned clockwise by a multiple of 90 degrees, pixel by pixel.
inline TestImage rotated(const VImage& image, int degrees) {
    TestImage result(turned(image.size(), degrees), image.format);
    const int pixelBytes = getBytesPerPixel(image.format);
    const Rows<uint8_t> from = rowsOf(image);
    const Rows<uint8_t> to = rowsOf(result);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const int right = image.width - 1 - x;
            const int below = image.height - 1 - y;
            // Targets as {column, row} for 0, 90, 180 and 270 degrees. In a 3 x 2 image, 90
            // degrees takes pixel (0, 0) to column 1, row 0. Negative degrees would give a
            // negative index.
            const int places[][2] = {{x, y}, {below, x}, {right, below}, {y, right}};
            const auto [column, row] = places[degrees / 90 % 4];
            std::copy_n(&from[y][x * pixelBytes], pixelBytes, &to[row][column * pixelBytes]);
        }
    }
    return result;
}

}  // namespace zarn::test
