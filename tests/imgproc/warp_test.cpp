/*
 * Tests ntiWarpPerspective end to end on Gray, NV and four-channel images. Whole translations are
 * compared exactly with shiftMirrored, and general homographies with a smooth analytic picture.
 * The remaining tests cover refused arguments, the clipping of a single block and random matrices.
 * imageOf allocates the pixels and viewOf relabels them, so both must be given the same format
 * when four channels are meant.
 */
#include <random>

#include <gtest/gtest.h>

#include "imgproc/nti_image.h"
#include "imgproc/nti_warp.h"
#include "imgproc/nti_warp_geometry.h"
#include "ntiBase/nti_warp_rows.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

using Homography = std::array<double, 9>;

constexpr int kFourChannels = 52;
constexpr Homography kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

constexpr Homography translation(double x, double y) {
    return {1, 0, x, 0, 1, y, 0, 0, 1};
}

/// Padded and unaligned. Four channels are kept as a Gray image of their bytes.
TestImage imageOf(VSize size, int format) {
    // A four-channel pixel takes 8 bytes, hence the wider Gray image. viewOf divides the width by
    // 8 again and leaves the stride in bytes.
    return format == kFourChannels ? TestImage({size.width * 8, size.height}, kVIFormatGray, 6, 2)
                                   : TestImage(size, format, 5, 1);
}

ntiImage viewOf(ntiImage image, int format) {
    image.width /= format == kFourChannels ? 8 : 1;
    image.format = format;
    return image;
}

// The homography maps source to destination. dst is taken by value, but the copy still points at
// the caller's pixels, so results land there.
int warp(const ntiImage& src, const Homography& homography, ntiImage dst, uint32_t flag = 0) {
    return ntiWarpPerspective(&src, kNtiWarpBlockMode, homography.data(), &dst, flag);
}

template <typename Pixel>
void shiftMirrored(Rows<Pixel> src, Rows<Pixel> dst, int byX, int byY) {
    // Repeats the edge pixel: for n = 12, -1 gives 0 and 12 gives 11. It reflects once, so v must
    // lie between -n and 2 * n - 1.
    const auto mirror = [](int v, int n) { return v < 0 ? -1 - v : v < n ? v : 2 * n - 1 - v; };
    for (int y = 0; y < dst.height(); ++y) {
        for (int x = 0; x < dst.width(); ++x) {
            dst[y][x] = src[mirror(y - byY, src.height())][mirror(x - byX, src.width())];
        }
    }
}

TEST(Warp, WholeTranslationsCopyPixelsAndMirrorTheEdges) {
    // The last three sizes are smaller than a block with its border.
    const struct {
        VSize size;
        int x, y;
    } cases[] = {{{182, 90}, 0, 0}, {{182, 90}, 6, -4}, {{46, 100}, -2, 6},
                 {{12, 12}, 0, 0},  {{710, 26}, -2, 2}, {{26, 710}, 2, -2}};
    forEachIsa([&] {
        for (const auto [size, x, y] : cases) {
            for (const int format :
                 std::array<int, 3>{kVIFormatGray, kVIFormatNV12, kFourChannels}) {
                SCOPED_TRACE(testing::Message() << size.width << ' ' << x << " format " << format);
                const TestImage source = imageOf(size, format).randomize();
                const TestImage actual = imageOf(size, format), expected = imageOf(size, format);
                const ntiImage src = viewOf(source, format);
                if (format == kFourChannels) {
                    shiftMirrored(rowsOf<Pixel4x16>(source), rowsOf<Pixel4x16>(expected), x, y);
                } else {
                    shiftMirrored(rowsOf(src), rowsOf(expected), x, y);
                }
                if (isNV(format)) {
                    // Chroma has half the resolution, so the offsets in the table must be even for
                    // this to be a whole shift too.
                    shiftMirrored(rowsOf<ChromaPair>(src, 1), rowsOf<ChromaPair>(expected, 1),
                                  x / 2, y / 2);
                }
                // The case with x = 6 runs with flag 0 and the others with 1. At whole offsets
                // either setting must copy pixels exactly.
                ASSERT_EQ(warp(src, translation(x, y), viewOf(actual, format), x != 6), 0);
                EXPECT_TRUE(actual.bytes() == expected.bytes());
                EXPECT_TRUE(actual.paddingIsIntact());
            }
        }
    });
}

/// A smooth picture that is its own mirror image about the edges of 200 x 120 pixels.
double waves(double x, double y) {
    // The periods are 20 and 24 pixels, so 200 x 120 holds whole numbers of them. Samples mirrored
    // at the border therefore still follow the formula. Values stay within 8 to 248 and never clip
    // in a byte.
    return 128 + 60 * std::cos((x + 0.5) * M_PI / 10) + 60 * std::cos((y + 0.5) * M_PI / 12);
}

template <typename Visit>
void forEachLumaSample(const ntiImage& image, Visit visit) {
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.format == kFourChannels) {
                // Only the third channel is written and checked. visit receives a reference, which
                // lets the same loop fill the source and read the result.
                visit(x, y, planeRows<Pixel4x16>(image)[y][x][2]);
            } else {
                visit(x, y, planeRows(image)[y][x]);
            }
        }
    }
}

TEST(Warp, FollowsKnownTransforms) {
    // From destination to source: a shake, a zoom about the origin, and a turn with steep pieces.
    const Homography inverses[] = {{1.01, -0.02, 2.3, 0.02, 0.99, -3.1, 4e-5, -3e-5, 1},
                                   {0.96875, 0, 0, 0, 1.03125, 0, 0, 0, 1},
                                   {1, -0.19, 11, 0.19, 1, -19, 0, 0, 1}};
    for (const Homography& a : inverses) {
        // The adjugate of a, which is its inverse times the determinant. A homography is unchanged
        // by scaling, so no division is needed. For the zoom, the first entry 1.03125 over the
        // last, 0.9990234375, equals 1 / 0.96875.
        const Homography forward{
            a[4] * a[8] - a[5] * a[7], a[2] * a[7] - a[1] * a[8], a[1] * a[5] - a[2] * a[4],
            a[5] * a[6] - a[3] * a[8], a[0] * a[8] - a[2] * a[6], a[2] * a[3] - a[0] * a[5],
            a[3] * a[7] - a[4] * a[6], a[1] * a[6] - a[0] * a[7], a[0] * a[4] - a[1] * a[3]};
        for (const int format : std::array<int, 3>{kVIFormatGray, kVIFormatNV21, kFourChannels}) {
            const TestImage source = imageOf({200, 120}, format),
                            result = imageOf({200, 120}, format);
            const ntiImage src = viewOf(source, format), dst = viewOf(result, format);
            forEachLumaSample(src, [](int x, int y, auto& v) { v = std::lround(waves(x, y)); });
            forEachIsa([&] {
                ASSERT_EQ(warp(src, forward, dst), 0);
                double worst = 0;
                forEachLumaSample(dst, [&](int x, int y, int value) {
                    // a maps a destination pixel back to its source position, where waves gives
                    // the ideal value. The limit of 3 has to absorb rounding of the source,
                    // interpolation and the approximation of the transform within blocks.
                    const double d = a[6] * x + a[7] * y + a[8];
                    const double truth =
                        waves((a[0] * x + a[1] * y + a[2]) / d, (a[3] * x + a[4] * y + a[5]) / d);
                    worst = std::max(worst, std::abs(value - truth));
                });
                EXPECT_LT(worst, 3) << a[0] << " format " << format;
            });
        }
    }
}

TEST(Warp, RefusesBadArguments) {
    TestImage src({64, 36}, kVIFormatNV12), dst({64, 36}, kVIFormatNV12);
    // Works on a copy of the image header, so src and dst stay intact for the checks that follow.
    const auto changed = [](ntiImage image, auto change) {
        change(image);
        return image;
    };
    EXPECT_EQ(ntiWarpPerspective(nullptr, {3, 3}, kIdentity.data(), &dst, 0), 5);
    EXPECT_EQ(ntiWarpPerspective(&src, {3, 3}, nullptr, &dst, 0), 5);
    EXPECT_EQ(ntiWarpPerspective(&src, {3, 2}, kIdentity.data(), &dst, 0), 4);
    EXPECT_EQ(warp(src, kIdentity, changed(dst, [](auto& i) { i.data[0] = nullptr; })), 5);
    // A missing second plane gives 3, whereas a missing first plane gives 5.
    EXPECT_EQ(warp(src, kIdentity, changed(dst, [](auto& i) { i.data[1] = nullptr; })), 3);
    EXPECT_EQ(warp(changed(src, [](auto& i) { i.stride[0] = 63; }), kIdentity, dst), 3);
    EXPECT_EQ(warp(src, kIdentity, changed(dst, [](auto& i) { i.height = 34; })), 4);
    EXPECT_EQ(warp(src, kIdentity, viewOf(dst, kVIFormatNV21)), 3);
    EXPECT_EQ(warp(viewOf(src, kVIFormatB8G8R8), kIdentity, viewOf(dst, kVIFormatB8G8R8)), 3);
    // Source and destination may not share their pixels.
    EXPECT_EQ(warp(src, kIdentity, src), 3);
    EXPECT_EQ(warp(src, translation(NAN, 0), dst), 3);
    EXPECT_EQ(warp(src, translation(0, INFINITY), dst), 3);
    EXPECT_EQ(warp(src, {0, -1, 40, 1, 0, 0, 0, 0, 1}, dst), 6);

    // The margin must stay below a quarter of the height, which is tested before the sharing.
    EXPECT_EQ(warp(src, translation(6, 0), dst), 0);
    EXPECT_EQ(warp(src, translation(7, 0), dst), 6);
    EXPECT_EQ(warp(src, translation(7, 0), src), 6);
    EXPECT_EQ(warp(src, {-1, 0, 64, 0, -1, 36, 0, 0, 1}, dst), 3) << "a half turn folds the blocks";
}

TEST(Warp, ADenominatorBelowZeroLeavesTheImageInPlace) {
    const TestImage src = TestImage({48, 48}, kVIFormatGray).randomize();
    const TestImage dst({48, 48}, kVIFormatGray);
    // Mirrors left to right, with determinant -1. The adjugate's last row is then 0, 0, -1, so its
    // denominator is -1 at every pixel. The call still reports success and must deliver an unmoved
    // copy.
    ASSERT_EQ(warp(src, {-1, 0, 48, 0, 1, 0, 0, 0, 1}, dst), 0);
    EXPECT_EQ(dst.bytes(), src.bytes());
}

TEST(Warp, ClippingSkipsWhatLiesBeyondTheMargin) {
    VRect part;
    const auto clip = [&](float dx, float dy) {
        // The block starts at column 0 and row 32, with sides of 32, so it reaches below the 50
        // rows of the image.
        WarpBlock block{0, 32, 32};
        block.displacement.fill({dx, dy});
        return nti_clipBlock(block, {100, 50}, 4, part);
    };
    ASSERT_EQ(clip(-9.5f, -39), 0);
    // The part is relative to the block. Column 6 reads from 6 - 9.5 = -3.5, inside the margin of
    // 4, while column 5 would read from -4.5. Row 3 reads from 32 + 3 - 39 = -4, and 18 is where
    // the image ends, at 50 - 32.
    EXPECT_EQ(rectToString(part), rectToString({6, 3, 32, 18}));
    // Even the last row, 49, would read from -5, so nothing is left and the result is 4.
    EXPECT_EQ(clip(0, -54), 4);
}

TEST(Warp, WildHomographiesStayInsideTheImages) {
    std::mt19937 random(3);
    // The repeated zeros leave many entries of the identity untouched, so a fair share of the
    // matrices remain usable; 1e200 drives the arithmetic towards overflow.
    const double scales[] = {0, 0, 0, 0, 1e-9, 1e-7, 1e-3, 1e-3, 0.02, 0.02, 0.3, 4, 1e200};
    int warped = 0;
    for (int trial = 0; trial < 1500; ++trial) {
        const int format =
            std::array<int, 3>{kVIFormatGray, kVIFormatNV12, kFourChannels}[trial % 3];
        // Sides are even, as NV12 needs, from 12 to 48 wide and 12 to 56 high.
        const VSize size{12 + trial % 19 * 2, 12 + trial % 23 * 2};
        Homography homography = kIdentity;
        for (double& m : homography) {
            m += scales[random() % std::size(scales)] * (random() / 0x1p31 - 1);
        }
        const TestImage src = imageOf(size, format), dst = imageOf(size, format);
        const int code = warp(viewOf(src, format), homography, viewOf(dst, format), trial % 2);
        ASSERT_TRUE(code == 0 || code == 3 || code == 4 || code == 6) << code;
        ASSERT_TRUE(dst.paddingIsIntact());
        warped += code == 0;
    }
    // Guards against a run in which nearly every matrix is refused and the warp itself is hardly
    // exercised.
    EXPECT_GT(warped, 100);
}

}  // namespace
}  // namespace zarn::test
