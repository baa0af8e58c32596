#pragma once

// The bordered copy from which the warp samples a block at the edge of the source.

#include "imgproc/nti_warp_geometry.h"

namespace zarn {

/// Makes `block` a copy of the source around `box`, to be freed with ntiImageFreeV2; its plane 0 is
/// null when there is no memory. `box` becomes the rectangle that was copied, whose maxima are
/// exclusive.
void nti_getBlockImg(void* memMgr, WarpBox& box, const ntiImage& src, ntiImage& block);

}  // namespace zarn
