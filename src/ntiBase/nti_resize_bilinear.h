#pragma once

// The exact ratios of NV12 and NV21 images, on the bytes of a luma or a chroma plane.

#include <cstdint>

#include "base/rows.h"
#include "ntiBase/nti_resize_taps.h"

namespace zarn {

/// The bytes of a chroma pair are two channels, whatever their order.
constexpr int kChromaChannels = 2;

/// Enlarges a chroma plane twofold. Between source rows it rounds once, unlike the luma's cascade.
void UpScale2UV_NEON_POS(Rows<const uint8_t> src, Rows<uint8_t> dst, RowBand band);

/// Reduces a plane to a quarter by halving it twice, so that every source sample counts.
void halveTwice(Rows<const uint8_t> src, Rows<uint8_t> dst, int channels, RowBand band);

}  // namespace zarn
