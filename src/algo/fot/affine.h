#pragma once

// The similarity between the source image and the frame of a landmark network.

#include <array>

#include "qel/image.h"

namespace zarn {

/// Row by row.
using Matrix3 = std::array<float, 9>;

/// Three floats per pixel: R, G, B from -1 to 1. No other code knows this format.
constexpr int kVIFormatNormalisedRgb = 4103;

struct AffineInfo {
    int srcW = 0, srcH = 0;
    int dstW = 0, dstH = 0;
    Matrix3 affineMat{};  ///< from (x, y, 1) of the source to the frame
    bool valid = false;   ///< the fit has run
};

/// Fits the similarity that brings `srcPts` closest to `dstPts`. The matrix is all zero when the
/// source points coincide. Returns 0, or 6 without points.
int calcAffineParam(const VPointF* srcPts, const VPointF* dstPts, AffineInfo& aff, int n);

/// Returns 0, or 8 for a singular matrix, and then leaves `out` alone.
int inverse3x3(const Matrix3& in, Matrix3& out);

/// Maps n points by the upper two rows of the matrix.
void warpPts(const VPointF* src, VPointF* dst, const Matrix3& mat, int n);

/// Fills `dst`, of kVIFormatNormalisedRgb, with what the similarity brings there from an NV12 or
/// NV21 frame, read as limited-range BT.601; beyond the frame is black. Any other source writes
/// nothing. Returns 0, or 6 for a destination with an odd side.
int yuvWarp2rgbWithNormlize(const VImage& src, const VImage& dst, const AffineInfo& aff);

}  // namespace zarn
