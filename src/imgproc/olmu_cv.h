#pragma once

// The entry points of the CV kernels. Each takes the source before the destination, works on the
// whole image, honours strides and returns an ntiResult. A refused call has written nothing.

#include "ntiBase/nti_types.h"

namespace zarn {

/// Scales `src` to the size of `dst`. `memMgr` is handed to the memory pool and may be null.
int olmuResizeBilinear(const ntiImage* src, ntiImage* dst, void* memMgr);

/// Full-range BT.601 conversions between images of one size.
int olmuColorNV21toRGB888(const ntiImage* nv21, ntiImage* rgb);
int olmuColorNV12toRGB888(const ntiImage* nv12, ntiImage* rgb);
int olmuColorNV21toBGR888(const ntiImage* nv21, ntiImage* bgr);

/// The mean of each square of side 2 * radius + 1, with the borders repeated. Takes Gray, GrayU16
/// and GrayS16 images of at least 32 x 24 pixels, and does not work in place.
int olmuBoxBlur(const ntiImage* src, ntiImage* dst, int radius);

/// Writes `value` where the square of side 2 * radius + 1 holds it, and `fill` elsewhere. Takes
/// Gray images of at least 32 x 24 pixels, which must not overlap.
int olmuImgExpand(const ntiImage* src, ntiImage* dst, int radius, int value, int fill);

/// Turns plane 0 clockwise by 90, 180 or 270 degrees, or by their negatives.
int olmuRotateYRestrictAngle(const ntiImage* src, ntiImage* dst, int angle);

/// The minimum and the maximum of each 3 x 3 neighbourhood, also in place. They take Gray, GrayU16
/// and GrayS16 images of at least 2 x 2 pixels and give -2 for others.
int olmuFilterErode3x3(const ntiImage* src, ntiImage* dst);
int olmuFilterDilate3x3(const ntiImage* src, ntiImage* dst);

}  // namespace zarn
