#pragma once

// What two boxes make together. Any edges will do: nothing here can overflow.

#include "image/geometry.h"

namespace zarn {

/// The least box around both.
constexpr VRect unite(const VRect& a, const VRect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

/// Inverted where the boxes lie apart.
constexpr VRect intersection(const VRect& a, const VRect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

constexpr bool contains(const VRect& outer, const VRect& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

}  // namespace zarn
