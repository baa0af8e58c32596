#pragma once

// The bodies behind the colour, filter and rotation entry points of imgproc/olmu_cv.h. Those with a
// band write the destination rows from `start` up to `end`, so that a caller can split the work.

#include "ntiBase/nti_types.h"

namespace zarn {

// ---- Colour; both ends of a band are rounded down to even rows ---------------------------------

int ntiColorNV21toRGB888u8V1(const ntiImage* src, ntiImage* dst);
int ntiColorNV12toRGB888u8V1(const ntiImage* src, ntiImage* dst);
int ntiColorNV21toBGR888u8V1(const ntiImage* src, ntiImage* dst);

/// Despite its name this writes R8G8B8.
int ntiColorNV21toBGR888u8Rows(const ntiImage* src, ntiImage* dst, int start, int end);
int ntiColorNV12toRGB888u8Rows(const ntiImage* src, ntiImage* dst, int start, int end);
int ntiColorNV21toBGR888u8RowsV1(const ntiImage* src, ntiImage* dst, int start, int end);

// ---- Square windows; a band must be higher than the window -------------------------------------

int ntiBoxBlurGrayV1(const ntiImage* src, ntiImage* dst, int radius);
int ntiBoxBlurGrayRowsV1(const ntiImage* src, ntiImage* dst, int radius, int start, int end);

int ntiImgExpandV2(const ntiImage* src, ntiImage* dst, int radius, int value, int fill);
int ntiImgExpandRowV2(const ntiImage* src, ntiImage* dst, int radius, int value, int fill,
                      int start, int end);

int ntiFilterErode3x3(const ntiImage* src, ntiImage* dst);
int ntiFilterDilate3x3(const ntiImage* src, ntiImage* dst);

// ---- Rotation of plane 0 -----------------------------------------------------------------------

int ntiRotateYRestrictAngle(const ntiImage* src, ntiImage* dst, int angle);
int ntiRotate(const ntiImage* src, ntiImage* dst, int angle, int start, int end);

}  // namespace zarn
