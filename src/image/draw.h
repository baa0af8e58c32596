#pragma once

// Marks for debug pictures. Whatever falls outside the image is left out.

#include <cstdint>

#include "base/rows.h"
#include "image/geometry.h"

namespace zarn {

template <typename T>
void fillBox(Rows<T> rows, const VRect& rect, T value) {
    const VRect box = clip(rect, {rows.width(), rows.height()});
    if (!isEmpty(box)) {
        fillRows(rows.window(box.left, box.top, widthOf(box), heightOf(box)), value);
    }
}

/// Outlines a box in plane 0 of a Gray, NV12 or NV21 image with the low byte of `rgbVal`.
/// Returns 0, or 3 for any other image.
int drawRect(const VImage& img, const VRect& rect, uint32_t rgbVal);

/// Fills a square of side 2 * radius around each {x, y} of a Gray, B8G8R8, R8G8B8, NV12 or NV21
/// image with the colour 0xRRGGBB. Both three-byte formats get the bytes R, G, B, and Gray gets B.
/// Returns 0, or 3 for any other image.
int drawPoints(const VImage& img, const int (*points)[2], int pointNum, uint32_t rgbVal,
               int radius);

}  // namespace zarn
