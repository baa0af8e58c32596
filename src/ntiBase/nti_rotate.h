#pragma once

#include "base/dispatch.h"
#include "base/rows.h"

namespace zarn {

/// Turns `src` clockwise by 90, 180 or 270 degrees into `dst`, which has the turned size and does
/// not overlap it.
ZARN_SIMD_DECLARE(void rotateRows(Rows<const uint8_t> src, Rows<uint8_t> dst, int degrees));
ZARN_SIMD_DECLARE(void rotateRows16(Rows<const uint16_t> src, Rows<uint16_t> dst, int degrees));

}  // namespace zarn
