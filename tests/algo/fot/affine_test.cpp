/*
 * Tests the path from matched points to a normalised network input: fit a similarity, invert it,
 * and sample a YUV frame through it. The warp is compared with a slow reference that computes one
 * pixel at a time in double precision, and each run is repeated for the available instruction
 * sets. Degenerate fits and unusable frames are checked for what they return and for what they
 * leave in the destination.
 */
#include "algo/fot/affine.h"

#include <cmath>

#include <gmock/gmock.h>

#include "support/log_capture.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

using testing::Each;
using testing::FloatNear;
using testing::HasSubstr;
using testing::Pointwise;

// Row by row, this maps x to a * x - q * y + tx and y to q * x + a * y + ty, so the scale is the
// root of a * a + q * q.
AffineInfo similarity(float a, float q, float tx, float ty) {
    return {.affineMat = {a, -q, tx, q, a, ty, 0, 0, 1}};
}

TEST(Affine, TheFitFindsASimilarityAndTheInverseUndoesIt) {
    const VPointF from[] = {{10, 20}, {50, 22}, {31, 70}, {5, 44}};
    VPointF to[4], back[4];
    for (int i = 0; i < 4; ++i) {
        to[i] = {0.6f * from[i].x - 1.5f * from[i].y + 7, 1.5f * from[i].x + 0.6f * from[i].y - 3};
    }
    AffineInfo aff;
    ASSERT_EQ(calcAffineParam(from, to, aff, 4), 0);
    EXPECT_THAT(aff.affineMat, Pointwise(FloatNear(1e-3), similarity(0.6f, 1.5f, 7, -3).affineMat));

    Matrix3 inverse;
    ASSERT_EQ(inverse3x3(aff.affineMat, inverse), 0);
    warpPts(to, back, inverse, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_LT(std::hypot(back[i].x - from[i].x, back[i].y - from[i].y), 1e-3);
    }
}

// Coinciding anchors have no spread from which to fit a scale or an angle. The fit still returns 0
// and sets `valid`, so a caller notices the failure only when the all-zero matrix is refused by
// inverse3x3.
TEST(Affine, AnchorsWithoutExtentGiveAMatrixThatHasNoInverse) {
    LogCapture log;
    const VPointF templ[] = {{1, 2}, {9, 2}, {5, 8}};
    for (const VPointF point : {VPointF{3, 4}, VPointF{3123.7f, 2011.3f}, VPointF{NAN, 0}}) {
        const VPointF anchors[] = {point, point, point};
        AffineInfo aff = similarity(1, 0, 0, 0);
        EXPECT_EQ(calcAffineParam(anchors, templ, aff, 3), 0);
        EXPECT_TRUE(aff.valid);
        EXPECT_THAT(aff.affineMat, Each(0));
        Matrix3 inverse;
        EXPECT_EQ(inverse3x3(aff.affineMat, inverse), 8);
        EXPECT_THAT(log.take(), HasSubstr("srcDet 0.000000, do not inverse"));
    }
    AffineInfo aff;
    EXPECT_EQ(calcAffineParam(templ, templ, aff, 0), 6);
    EXPECT_FALSE(aff.valid);
}

// Lies outside the range of about -1 to 1 that the warp writes, so an untouched cell can be told
// from any result.
constexpr float kUnwritten = 7;

std::vector<float> warped(const VImage& src, VSize size, const AffineInfo& aff, int code = 0) {
    std::vector<float> cells(3 * size.width * size.height, kUnwritten);
    const VImage dst{kVIFormatNormalisedRgb,
                     size.width,
                     size.height,
                     {reinterpret_cast<uint8_t*>(cells.data())},
                     {12 * size.width}};
    EXPECT_EQ(yuvWarp2rgbWithNormlize(src, dst, aff), code);
    return cells;
}

/// One pixel of the warp, in double precision.
std::array<int, 3> referencePixel(const VImage& src, const Matrix3& m, int u, int v) {
    struct Place {
        int x, y;
        double fx, fy;
        bool inside;
    };
    const auto place = [&](int column, int row) {
        // Inverts the similarity directly: its inverse is the transpose of the 2x2 part divided by
        // the determinant, applied after the translation is taken off. `m` therefore maps source
        // to destination.
        const double du = column - m[2], dv = row - m[5], det = m[0] * m[0] + m[3] * m[3];
        const double x = (m[0] * du + m[3] * dv) / det, y = (m[0] * dv - m[3] * du) / det;
        // The cast rounds towards zero, so a position of -0.75 gets cell 0 and, through std::abs,
        // the fraction 0.75. Positions between -1 and 0 thus count as inside. The upper bound
        // leaves room for the right and lower neighbour, which is why the source must be at least
        // 2 by 2 here.
        const int ix = static_cast<int>(x), iy = static_cast<int>(y);
        const int cx = std::clamp(ix, 0, src.width - 2), cy = std::clamp(iy, 0, src.height - 2);
        return Place{cx, cy, std::abs(x - ix), std::abs(y - iy), cx == ix && cy == iy};
    };
    const auto sample = [&](int plane, int x0, int x1, int y0, int y1, double fx, double fy) {
        const Rows<uint8_t> rows = rowsOf(src, plane);
        return static_cast<int>(std::lerp(std::lerp(rows[y0][x0], rows[y0][x1], fx),
                                          std::lerp(rows[y1][x0], rows[y1][x1], fx), fy));
    };
    // Four destination pixels share one chroma position: (4, 6), (5, 6), (4, 7) and (5, 7) all
    // take theirs from (5, 6). That position may be outside while the pixel itself is inside, so
    // its clamped cell is used.
    const Place p = place(u, v), c = place(u | 1, v & ~1);
    if (!p.inside) {
        return {};
    }
    const auto chroma = [&](int byte) {
        const int pair = c.x / 2, next = std::min(pair + 1, src.width / 2 - 1);
        return sample(1, 2 * pair + byte, 2 * next + byte, c.y / 2,
                      std::min(c.y / 2 + 1, src.height / 2 - 1), c.fx / 2, c.fy) -
               128;
    };
    // The comparison serves as the byte index: NV21 stores Cr first, so Cb is byte 1 there, and
    // NV12 is the reverse.
    const int cb = chroma(src.format == kVIFormatNV21), cr = chroma(src.format == kVIFormatNV12);
    const int luma = std::max(sample(0, p.x, p.x + 1, p.y, p.y + 1, p.fx, p.fy) - 16, 0) * 9535;
    // The factors are fixed-point with 13 fractional bits, and 4096 rounds to nearest. A neutral
    // luma of 235 gives (219 * 9535 + 4096) >> 13 = 255.
    const auto byte = [=](int sum) { return std::clamp((luma + sum + 4096) >> 13, 0, 255); };
    return {byte(13074 * cr), byte(-6660 * cr - 3203 * cb), byte(16531 * cb)};
}

TEST(LandmarkWarp, MatchesTheReferenceInsideAndAcrossEveryBorder) {
    // All positions are multiples of 1/16, so that single precision is exact.
    const AffineInfo transforms[] = {similarity(1, 0, 3.25f, 2.5f), similarity(2, 2, 50.5f, -31),
                                     similarity(0, -4, -9, 70), similarity(-0.5f, 0.5f, 60, 9.25f)};
    const TestImage sources[] = {TestImage({40, 26}, kVIFormatNV21, 5, 1).randomize(1),
                                 TestImage({37, 23}, kVIFormatNV12).randomize(2),
                                 TestImage({2, 2}, kVIFormatNV12).randomize(3)};
    const VSize size{110, 72};
    for (const TestImage& src : sources) {
        for (const AffineInfo& aff : transforms) {
            std::vector<float> expected;
            // Row by row with three values per pixel, the same layout as the cells that `warped`
            // returns, since the vectors are compared whole and exactly.
            for (int i = 0; i < size.width * size.height; ++i) {
                for (const int byte :
                     referencePixel(src, aff.affineMat, i % size.width, i / size.width)) {
                    expected.push_back((byte - 127.5f) * 0.007843138f);
                }
            }
            forEachIsa([&] { EXPECT_EQ(warped(src, size, aff), expected) << src.width; });
        }
    }
}

TEST(LandmarkWarp, WhatCannotBeSampledIsBlackOrLeftAlone) {
    const TestImage frame = TestImage({16, 16}, kVIFormatNV21).randomize();
    const AffineInfo identity = similarity(1, 0, 0, 0);
    const auto black = Each(FloatNear(-1, 1e-6));
    forEachIsa([&] {
        for (const AffineInfo& wild :
             {similarity(0, 0, 0, 0), similarity(NAN, 0, 0, 0), similarity(1, 0, -1e30f, 1e30f)}) {
            EXPECT_THAT(warped(frame, {8, 4}, wild), black);
        }
    });
    // A single row has no lower neighbour to interpolate with, so no pixel counts as inside.
    EXPECT_THAT(warped(TestImage({16, 1}, kVIFormatNV21), {8, 4}, identity), black);
    // An odd destination height is refused with 6 before anything is written. The BGR source below
    // is also left unwarped, yet the call returns 0, so a zero return alone does not prove that
    // the destination was filled.
    EXPECT_THAT(warped(frame, {8, 3}, identity, 6), Each(kUnwritten));
    EXPECT_THAT(warped(TestImage({16, 16}, kVIFormatB8G8R8), {8, 4}, identity), Each(kUnwritten));
}

}  // namespace
}  // namespace zarn::test
