#pragma once

#include <array>

#include "base/dispatch.h"
#include "base/rows.h"

namespace zarn {

using ByteMap = std::array<uint8_t, 256>;

/// Replaces every byte by its entry in `map`.
ZARN_SIMD_DECLARE(void mapBytes(Rows<uint8_t> rows, const ByteMap& map));

/// Makes four-byte pixels of the three-byte ones of `colours` and the bytes of `fourth`, which
/// gives the size.
ZARN_SIMD_DECLARE(void appendChannel(Rows<const uint8_t> colours, Rows<const uint8_t> fourth,
                                     Rows<uint8_t> dst));

}  // namespace zarn
