#pragma once

// The exposure correction of the portrait network's input.

#include "algo/base/light.h"
#include "qel/image.h"

namespace zarn {

/// Samples the first `width` bytes of the rows of plane 0: the luma of an NV image, and the colour
/// bytes of the left third of a three-byte one. A larger image is sampled more sparsely.
LightRatios measureLight(const VImage& image);

/// Sends every byte of `rgb` through the curve that the light of `measured` calls for.
void gammaTransform(const VImage& measured, const VImage& rgb);

}  // namespace zarn
