#pragma once

#include <array>
#include <cstdint>

namespace zarn {

constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 16;

/// One byte per row from the top; the highest bit is the leftmost pixel.
using Glyph = std::array<uint8_t, kGlyphHeight>;

/// Blank for all but the printable ASCII characters.
const Glyph& glyphOf(char character);

}  // namespace zarn
