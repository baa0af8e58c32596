#pragma once

#include "base/rows.h"

namespace zarn {

/// The least width and height of an image that can be halved.
constexpr int kNtiPyrDownMinSide = 4;

/// Smooths `src` with the 5x5 binomial filter and keeps every second pixel, for the rows
/// [startRow, endRow) of `dst`, whose size is half that of `src`, rounded down. Borders are
/// mirrored; an odd last row or column of `src` is not read.
void ntiPyrDownRows(Rows<const uint8_t> src, Rows<uint8_t> dst, int startRow, int endRow);

}  // namespace zarn
