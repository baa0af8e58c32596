#pragma once

#include <cstdint>

#include "base/dispatch.h"

namespace zarn {

/// The rows of windowRow are a multiple of this long.
constexpr int kWindowRowStep = 16;

/// The 3 x 3 mean with weight 8/64 on the centre and 7/64 on each neighbour, formed by rounded
/// halvings. The three source rows are also read at -1 and at `width`.
ZARN_SIMD_DECLARE(void windowRow(const uint16_t* above, const uint16_t* middle,
                                 const uint16_t* below, int width, uint16_t* out));

}  // namespace zarn
