#pragma once

#include <algorithm>
#include <string>

#include "qel/image.h"

namespace zarn {

/// A box with real edges.
struct VRectF {
    float left = 0, top = 0, right = 0, bottom = 0;
};

constexpr int widthOf(const VRect& rect) {
    return rect.right - rect.left;
}

constexpr int heightOf(const VRect& rect) {
    return rect.bottom - rect.top;
}

// The size of a caller's box, which may span more than an int holds.
constexpr int64_t wideWidthOf(const VRect& box) {
    return int64_t{box.right} - box.left;
}

constexpr int64_t wideHeightOf(const VRect& box) {
    return int64_t{box.bottom} - box.top;
}

constexpr bool isEmpty(const VRect& rect) {
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

/// The box that covers a whole image.
constexpr VRect wholeRect(VSize size) {
    return {0, 0, size.width, size.height};
}

/// Brings every edge into the image. An inverted box stays inverted or becomes empty.
constexpr VRect clip(const VRect& rect, VSize size) {
    return {std::clamp(rect.left, 0, size.width), std::clamp(rect.top, 0, size.height),
            std::clamp(rect.right, 0, size.width), std::clamp(rect.bottom, 0, size.height)};
}

constexpr bool isQuarterTurn(int rotation) {
    return rotation == 90 || rotation == 270;
}

/// The rotations that move pixels; every other angle counts as 0.
constexpr bool isTurn(int rotation) {
    return isQuarterTurn(rotation) || rotation == 180;
}

/// The size after a rotation, or before it.
constexpr VSize turned(VSize size, int rotation) {
    return isQuarterTurn(rotation) ? VSize{size.height, size.width} : size;
}

/// The box as text for a log line.
std::string rectToString(const VRect& rect);

}  // namespace zarn
