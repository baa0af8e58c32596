/*
 * Fits a similarity between two point sets, inverts 3 x 3 matrices and maps points. The fit is a
 * closed-form least-squares solution from sums over the point pairs, and its matrix has the layout
 * that the other two functions take.
 */
#include "algo/fot/affine.h"

#include <cmath>

#include "algo/base/point_sums.h"
#include "base/check.h"

namespace zarn {

int calcAffineParam(const VPointF* srcPts, const VPointF* dstPts, AffineInfo& aff, int n) {
    ZARN_REQUIRE(n > 0, HBXResultNotReady, "error : pointNum = %d", n);
    const PointSums s({srcPts, srcPts + n}, {dstPts, dstPts + n});
    aff.affineMat = {};
    // For (0, 0), (1, 0) onto (5, 5), (7, 5) this gives a = 2, b = 0, tx = 5, ty = 5.
    if (s.canFit()) {
        const float a = (s.count * s.dot - s.sumX * s.sumU - s.sumY * s.sumV) / s.spread();
        const float b = (s.sumX * s.sumV - s.sumY * s.sumU - s.count * s.cross) / s.spread();
        const float tx = (s.sumU * s.squares - s.sumX * s.dot + s.sumY * s.cross) / s.spread();
        const float ty = (s.sumV * s.squares - s.sumY * s.dot - s.sumX * s.cross) / s.spread();
        aff.affineMat = {a, b, tx, -b, a, ty, 0, 0, 1};
    }
    // Set for coinciding points too; their zero matrix is then refused by inverse3x3.
    aff.valid = true;
    return HBXResultSuccess;
}

int inverse3x3(const Matrix3& in, Matrix3& out) {
    constexpr double kMinDeterminant = 1e-10;
    // Copies the elements, so `in` and `out` may be the same matrix.
    const auto [m0, m1, m2, m3, m4, m5, m6, m7, m8] = in;
    const float det =
        m0 * m4 * m8 + m1 * m5 * m6 + m2 * m3 * m7 - m1 * m3 * m8 - m2 * m4 * m6 - m0 * m5 * m7;
    ZARN_REQUIRE(std::abs(det) >= kMinDeterminant, HBXResultFailed, "srcDet %f, do not inverse",
                 det);
    out = {(m4 * m8 - m5 * m7) / det, (m2 * m7 - m1 * m8) / det, (m1 * m5 - m2 * m4) / det,
           (m5 * m6 - m3 * m8) / det, (m0 * m8 - m2 * m6) / det, (m2 * m3 - m0 * m5) / det,
           (m3 * m7 - m4 * m6) / det, (m1 * m6 - m0 * m7) / det, (m0 * m4 - m1 * m3) / det};
    return HBXResultSuccess;
}

void warpPts(const VPointF* src, VPointF* dst, const Matrix3& mat, int n) {
    const qel::ScopeTrace trace("warpPts");
    for (int i = 0; i < n; ++i) {
        // Copied before the write, so points can be mapped in place.
        const auto [x, y] = src[i];
        dst[i] = {mat[0] * x + mat[1] * y + mat[2], mat[3] * x + mat[4] * y + mat[5]};
    }
}

}  // namespace zarn
