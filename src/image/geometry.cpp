/*
 * Turns a box into log text, with its width and height taken in 64 bits so that extreme edges
 * cannot overflow.
 */
#include "image/geometry.h"

#include <cstdio>

namespace zarn {

std::string rectToString(const VRect& rect) {
    char text[128];
    std::snprintf(text, sizeof text, "ltrd %4d %4d %4d %4d w %4ld h %4ld", rect.left, rect.top,
                  rect.right, rect.bottom, wideWidthOf(rect), wideHeightOf(rect));
    return text;
}

}  // namespace zarn
