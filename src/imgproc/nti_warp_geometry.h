#pragma once

// Where the blocks of the perspective warp lie in the source.

#include <array>

#include "ntiBase/nti_types.h"

namespace zarn {

template <typename Real>
struct WarpPoint {
    Real x = 0;
    Real y = 0;
};

/// Maps destination to source coordinates. It is the homography's adjugate, not divided by the
/// determinant, so a mirroring homography has negative denominators.
class InverseHomography {
public:
    explicit InverseHomography(const double* m);

    double denominator(double x, double y) const { return mA[8] + mA[6] * x + mA[7] * y; }

    WarpPoint<double> project(double x, double y, double denominator) const {
        return {(mA[0] * x + mA[1] * y + mA[2]) / denominator,
                (mA[3] * x + mA[4] * y + mA[5]) / denominator};
    }

private:
    std::array<double, 9> mA;
};

/// The least and greatest of some integer positions; both ends belong to the box.
struct WarpBox {
    int minX, minY, maxX, maxY;
};

/// The even number of pixels that covers what `box` reaches beyond an image, and the neighbours
/// that interpolation needs.
int64_t marginAround(const WarpBox& box, int64_t width, int64_t height);

/// Where the destination, rounded up to whole blocks, lies in the source.
WarpBox nti_getWarpMargin(const InverseHomography& inverse, int64_t alignedWidth,
                          int64_t alignedHeight);

/// A square of the destination. The last ones of a row or column reach beyond the image.
struct WarpBlock {
    enum Corner { kTopLeft, kTopRight, kBottomLeft, kBottomRight };

    int x0, y0, size;
    std::array<WarpPoint<float>, 4> displacement;  ///< source minus destination, by Corner
    WarpBox box;                                   ///< the source of the part inside the image

    WarpPoint<int> corner(int i) const { return {x0 + i % 2 * size, y0 + i / 2 * size}; }
};

WarpBlock nti_mapBlockCorners(VSize image, int col, int row, int blockShift,
                              const InverseHomography& inverse);

/// Finds the part of a block that is written, relative to the block: inside the image, and with
/// its source at most `margin` above or left of it. Returns 3 for a block that folds over and 4
/// when nothing is left.
int nti_clipBlock(const WarpBlock& block, VSize image, int margin, VRect& part);

}  // namespace zarn
