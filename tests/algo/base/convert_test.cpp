/*
 * Compares the one-call conversion with the same work done in separate steps. The expected bytes
 * are built once per rotation, then each forEachIsa run converts into a fresh destination and must
 * match them without touching the row padding. The remaining tests fix the error codes and log
 * texts of requests that must fail, and check that a failed conversion leaves the destination as
 * it was.
 */
#include <gmock/gmock.h>

#include "algo/base/img_ops.h"
#include "imgproc/olmu_cv.h"
#include "support/log_capture.h"
#include "support/rotated.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

using ::testing::Each;
using ::testing::HasSubstr;

/// The source resized to `size`, as R8G8B8 if it was NV and in its own format otherwise.
TestImage resizedColor(const VImage& src, VSize size) {
    TestImage resized(size, src.format), rgb(size, kVIFormatR8G8B8);
    EXPECT_EQ(olmuResizeBilinear(&src, &resized, nullptr), 0);
    if (!isNV(src.format)) {
        return resized;
    }
    const auto toRgb = src.format == kVIFormatNV21 ? olmuColorNV21toRGB888 : olmuColorNV12toRGB888;
    EXPECT_EQ(toRgb(&resized, &rgb), 0);
    return rgb;
}

/// The plain way: resize, convert the colours, then turn.
std::vector<uint8_t> stepByStep(const VImage& src, VSize size, int format, int rotation) {
    // `size` is that of the finished image, so the resize aims at the shape before the turn: for
    // 70x38 at 90 degrees that is 38x70.
    const TestImage color = resizedColor(src, turned(size, rotation));
    if (color.format != format) {
        for (int y = 0; y < color.height; ++y) {
            // Reversing three bytes swaps R and B. Gray never gets here, since it is only asked
            // for from a gray source.
            std::ranges::for_each(rowsOf<Pixel3>(color)[y], std::ranges::reverse);
        }
    }
    // A negative rotation is expected to give an unturned image, hence the lower bound of 0.
    return rotated(color, std::max(rotation, 0)).bytes();
}

void expectConverts(int from, int to, VSize size) {
    const TestImage src = TestImage({94, 58}, from, 5, 1).randomize();
    for (const int rotation : {0, 90, 180, 270, -90, 360}) {
        SCOPED_TRACE(testing::Message() << from << " to " << to << ", rotation " << rotation);
        const std::vector<uint8_t> expected = stepByStep(src, size, to, rotation);
        forEachIsa([&] {
            const TestImage dst(size, to, 7, 1);
            // A failed ASSERT returns from this lambda only, not from the test.
            ASSERT_EQ(ImgOps::convert(dst, src, rotation), 0);
            EXPECT_EQ(dst.bytes(), expected);
            EXPECT_TRUE(dst.paddingIsIntact());
        });
    }
}

TEST(Convert, ResizesConvertsAndTurns) {
    for (const VSize size : {VSize{70, 38}, {2, 2}, {1, 5}, {37, 19}}) {
        expectConverts(kVIFormatGray, kVIFormatGray, size);
        for (const int to : {kVIFormatR8G8B8, kVIFormatB8G8R8}) {
            for (const int from :
                 {kVIFormatR8G8B8, kVIFormatB8G8R8, kVIFormatNV12, kVIFormatNV21}) {
                // An NV chroma pair spans two columns, so odd widths are left out here; the
                // failure test below expects code 3 for a width of 7.
                if (!isNV(from) || size.width % 2 == 0) {
                    expectConverts(from, to, size);
                }
            }
        }
    }
}

TEST(Convert, FailsWithAReasonAndWritesNothing) {
    struct Case {
        int from, to;
        VSize size;
        int code;
        const char* message;
    };
    for (const auto& [from, to, size, code, message] : {
             Case{kVIFormatNV21, kVIFormatGray, {8, 6}, 4, "resImg format 18 tmpImg format 9"},
             Case{kVIFormatGray, kVIFormatR8G8B8, {8, 6}, 4, "resImg format 9 tmpImg format 2"},
             Case{kVIFormatNV21, kVIFormatNV21, {8, 6}, 4, "resImg format 18 tmpImg format 18"},
             Case{kVIFormatGrayU16, kVIFormatGrayU16, {8, 6}, 4, "resImg format 24 tmpImg"},
             Case{kVIFormatNV21, kVIFormatR8G8B8, {7, 6}, 3, "olmuResizeBilinear failed! ret 3"},
             Case{kVIFormatGray, kVIFormatGray, {0, 6}, 5, "createImage failed!"},
         }) {
        LogCapture log;
        const TestImage src = TestImage({20, 10}, from).randomize(), dst(size, to);
        EXPECT_EQ(ImgOps::convert(dst, src, 0), code) << message;
        EXPECT_THAT(log.take(), HasSubstr(message));
        // A new TestImage holds zeros, so any written pixel would most likely show. The 0x6
        // destination has no bytes and passes trivially.
        EXPECT_THAT(dst.bytes(), Each(0));
    }
}

TEST(Convert, RefusesADestinationWithoutPixels) {
    const LogCapture log;
    // The stride is valid but the plane pointers are null.
    const VImage dst{kVIFormatGray, 8, 6, {}, {8}};
    EXPECT_EQ(ImgOps::convert(dst, TestImage({20, 10}, kVIFormatGray), 90), 3);
}

}  // namespace
}  // namespace zarn::test
