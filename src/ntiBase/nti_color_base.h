#pragma once

#include "base/dispatch.h"
#include "base/rows.h"

namespace zarn {

enum class ChromaOrder { kUV /* NV12 */, kVU /* NV21 */ };
enum class ColorOrder { kRgb, kBgr };

/// Converts full-range BT.601 luma and interleaved chroma into three-byte pixels. `luma` gives the
/// size, even both ways; `chroma` has half as many rows, and `dst` three bytes for each pixel.
ZARN_SIMD_DECLARE(void nvToColorRows(Rows<const uint8_t> luma, Rows<const uint8_t> chroma,
                                     ChromaOrder chromaOrder, Rows<uint8_t> dst,
                                     ColorOrder colorOrder));

}  // namespace zarn
