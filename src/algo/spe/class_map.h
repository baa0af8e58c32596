#pragma once

// From `classNum` scores per pixel to the index of the best class. A pixel without a positive score
// gets class 0.

#include "base/rows.h"

namespace zarn {

/// The index is stored in one byte.
constexpr int kMaxClasses = 256;

/// The first of equal scores wins.
void postSegOutF32(Rows<const float> scores, int classNum, Rows<uint8_t> classes);

/// The scores are compared in blocks of eight. Of equal ones the lowest index modulo 8 wins, then
/// the lowest index; the classes after the last whole block come last.
void postSegOutU8(Rows<const uint8_t> scores, int classNum, Rows<uint8_t> classes);

}  // namespace zarn
