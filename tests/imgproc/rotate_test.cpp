/*
 * Checks clockwise rotation of the luma plane, through olmuRotateYRestrictAngle for whole images
 * and ntiRotate for a band of destination rows. A small hand-written example fixes the direction
 * of the turn. After that rotated() supplies the expected bytes, and the last test pairs refused
 * calls with their codes and log text.
 */
#include <gmock/gmock.h>

#include "imgproc/nti_kernels.h"
#include "imgproc/olmu_cv.h"
#include "support/log_capture.h"
#include "support/rotated.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

TEST(Rotate, TurnsClockwise) {
    uint8_t pixels[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const VImage src = packedImage(pixels, {4, 2}, kVIFormatGray);
    TestImage dst({2, 4}, kVIFormatGray);
    ASSERT_EQ(olmuRotateYRestrictAngle(&src, &dst, 90), 0);
    EXPECT_THAT(dst.bytes(), testing::ElementsAre(5, 1, 6, 2, 7, 3, 8, 4));
}

TEST(Rotate, MatchesTheReferenceOnAwkwardImages) {
    forEachIsa([] {
        for (const VSize size : {VSize{1, 1}, {15, 40}, {40, 15}, {16, 32}, {33, 47}, {150, 131}}) {
            for (const int angle : {90, 180, 270, -90, -180, -270}) {
                // Maps a negative turn to the clockwise one with the same result: -90 becomes 270.
                // The reference gets this value, the function under test the raw angle.
                const int degrees = (angle + 360) % 360;
                TestImage src(size, kVIFormatGray, 3, 1);
                TestImage dst(turned(size, degrees), kVIFormatGray, 5, 2);
                ASSERT_EQ(olmuRotateYRestrictAngle(&src.randomize(), &dst, angle), 0);
                EXPECT_EQ(dst.bytes(), rotated(src, degrees).bytes()) << size.width << " " << angle;
                EXPECT_TRUE(dst.paddingIsIntact());
            }
        }
    });
}

TEST(Rotate, WritesOnlyItsBandOfTheLumaPlane) {
    TestImage src({40, 36}, kVIFormatNV21);
    src.randomize();
    for (const int degrees : {90, 180, 270}) {
        TestImage dst(turned(src.size(), degrees), kVIFormatNV21);
        ASSERT_EQ(ntiRotate(&src, &dst, degrees, 3, 22), 0);
        // The end row is exclusive: 3 to 22 covers the 19 rows copied below, and 30 to 30 is an
        // empty band that succeeds without writing.
        ASSERT_EQ(ntiRotate(&src, &dst, degrees, 30, 30), 0);

        const TestImage whole = rotated(grayImage(rowsOf(src)), degrees);
        // Has the same initial fill as dst, so rows outside the band and the whole chroma plane
        // must still hold it.
        const TestImage expected(dst.size(), kVIFormatNV21);
        copyRows(rowsOf(whole).band(3, 19), rowsOf(expected).band(3, 19));
        EXPECT_EQ(dst.bytes(), expected.bytes()) << degrees;
    }
}

TEST(Rotate, RefusesWhatItCannotTurn) {
    struct Case {
        int srcFormat, dstFormat, angle, code;
        const char* message;
    };
    LogCapture log;
    // YV12 to Gray also mixes formats, yet gives 4 and not -2, so an unsupported format is
    // reported first. An empty message matches whatever was logged.
    for (const Case& c : {
             Case{kVIFormatYV12, kVIFormatGray, 90, 4, "ntiRotate: unsupported src format=20"},
             {kVIFormatGray, kVIFormatR8G8B8, 90, 4, "ntiRotate: unsupported dst format=2"},
             {kVIFormatGray, kVIFormatGray, 0, 3, "ntiRotate: invalid angle=0"},
             {kVIFormatGray, kVIFormatGray, -360, 3, "ntiRotate: invalid angle=-360"},
             {kVIFormatGray, kVIFormatNV21, 90, -2, ""},
             {kVIFormatGray, kVIFormatGray, 180, 3, ""},  // the sizes are those of a quarter turn
         }) {
        const TestImage src({4, 2}, c.srcFormat);
        TestImage dst({2, 4}, c.dstFormat);
        EXPECT_EQ(olmuRotateYRestrictAngle(&src, &dst, c.angle), c.code);
        EXPECT_THAT(log.take(), testing::HasSubstr(c.message));
    }
    TestImage square({4, 4}, kVIFormatGray);
    EXPECT_EQ(olmuRotateYRestrictAngle(&square, nullptr, 90), 3);
    EXPECT_EQ(ntiRotate(&square, &square, 90, 0, 5), 3);
}

}  // namespace
}  // namespace zarn::test
