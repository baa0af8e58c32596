#pragma once

#include "base/dispatch.h"
#include "base/rows.h"

namespace zarn {

enum class Extreme { kMinimum, kMaximum };
enum class Sample { kU8, kU16, kS16 };

/// The working memory of extreme3x3, in bytes.
constexpr int extremeScratchBytes(int rowBytes) {
    return 2 * (rowBytes + 2 * static_cast<int>(sizeof(uint16_t)));
}

/// The least or greatest sample of each 3 x 3 neighbourhood. `dst` has the size of `src`, at least
/// two rows, and may be `src` itself.
ZARN_SIMD_DECLARE(void extreme3x3(Extreme extreme, Sample sample, Rows<const uint8_t> src,
                                  Rows<uint8_t> dst, uint8_t* scratch));

}  // namespace zarn
