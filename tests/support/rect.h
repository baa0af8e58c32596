/*
 * Equality is exact on all four edges, so empty boxes at different places differ; printing follows
 * the order left, top, right, bottom.
 */
#pragma once

// Lets GoogleTest compare and print boxes.

#include <ostream>

#include "zarn/zarn.h"

inline bool operator==(const VRect& a, const VRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline void PrintTo(const VRect& box, std::ostream* stream) {
    *stream << "ltrb " << box.left << ' ' << box.top << ' ' << box.right << ' ' << box.bottom;
}
