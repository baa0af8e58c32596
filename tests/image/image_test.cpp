/*
 * Checks how pixel memory is laid out, shared, drawn into and released. Expected strides, offsets
 * and bytes are written out as numbers, so the tests do not repeat the arithmetic they judge.
 * Failures show in return codes and in the captured log; taking the log text also empties it, so a
 * take between two steps keeps their messages apart.
 */
#include "image/image.h"

#include <gmock/gmock.h>

#include "image/draw.h"
#include "support/log_capture.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// The block is stride[0] * (height + chromaRows * (planeNum - 1)) bytes. P010 at 6 x 3 needs 12
// bytes a row, rounded up to 16, and 3 + 2 rows make 80. An odd height rounds the chroma rows up:
// 481 gives 241.
TEST(CreateImg, LaysPlanesOutBackToBackWithStridesOfEightBytes) {
    const struct {
        int format, width, height, stride, planeNum, chromaRows, dataSize;
    } cases[] = {
        {kVIFormatNV12, 640, 480, 640, 2, 240, 460800},
        {kVIFormatNV21, 640, 481, 640, 2, 241, 462080},
        {kVIFormatI420, 640, 480, 640, 3, 120, 460800},
        {kVIFormatGray, 30, 2, 32, 1, 0, 64},
        {kVIFormatB8G8R8, 30, 2, 96, 1, 0, 192},
        {kVIFormatR12G12B12P_P, 11, 2, 16, 3, 2, 96},
        {kVIFormatP010, 6, 3, 16, 2, 2, 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(formatToString(c.format));
        VImageLayout image;
        ASSERT_EQ(createImg(nullptr, c.width, c.height, c.format, &image), 0);
        EXPECT_EQ(image.stride[0], c.stride);
        EXPECT_EQ(image.scanline[1], c.chromaRows);
        EXPECT_EQ(image.dataSize, c.dataSize);
        EXPECT_EQ(image.data[c.planeNum], nullptr);
        if (c.planeNum > 1) {
            EXPECT_EQ(image.data[1] - image.data[0], c.stride * c.height);
        }
        deleteImg(nullptr, &image);
    }
}

TEST(CreateImg, RefusesWhatCannotBeLaidOut) {
    // The sizes break different checks: -8 * -8 is a positive 64, 65536 * 65537 wraps to 65536 in
    // 32 bits, and 40000 * 40000 still fits an int until the chroma adds half as much again.
    const int cases[][3] = {{kVIFormatUBWC, 8, 8},
                            {5, 8, 8},
                            {kVIFormatGray, 0, 8},
                            {kVIFormatGray, -8, -8},
                            {kVIFormatGray, 65536, 65537},
                            {kVIFormatNV12, 40000, 40000},
                            {kVIFormatRF32GF32BF32, INT32_MAX, INT32_MAX}};
    LogCapture log;
    for (const auto& [format, width, height] : cases) {
        VImageLayout image;
        EXPECT_EQ(createImg(nullptr, width, height, format, &image), 4) << width;
        EXPECT_EQ(image.data[0], nullptr);
        EXPECT_THAT(log.take(), testing::MatchesRegex("E/ALGO_BASE: .* unsupported format! .*"));
    }
}

TEST(CreateImage, FillsTheOwningRecordAndReleasesItOnce) {
    qel::MemAlloctor allocator(nullptr, "default", "default");
    VImageBuf buf;
    createImage(&buf, &allocator, 640, 480, kVIFormatNV12);
    // This record counts differently from the layout above: both planes get 480 rows, and size
    // holds the 640 * 480 bytes of luma alone.
    EXPECT_THAT(buf.scanline, ElementsAre(480, 480, 0, 0));
    EXPECT_THAT(buf.size, ElementsAre(307200, 0, 0, 0));
    EXPECT_THAT(toVImage(buf).stride, ElementsAre(640, 640, 0, 0));
    releaseImage(&buf);
    EXPECT_EQ(buf.data[0], nullptr);
    releaseImage(&buf);
}

TEST(Image, KeepsItsBlockWhileTheShapeStays) {
    LogCapture log(5);
    Image image;
    ASSERT_EQ(image.create({8, 8}, kVIFormatGray), 0);
    log.take();
    // Silence on the second call is the evidence that the block was kept; the take before it drops
    // the messages of the first creation.
    ASSERT_EQ(image.create({8, 8}, kVIFormatGray), 0);
    EXPECT_EQ(log.take(), "");

    EXPECT_EQ(image.create({8, 0}, kVIFormatGray), 5);
    EXPECT_THAT(log.take(), HasSubstr("createImage failed!"));
    EXPECT_TRUE(image.empty());
}

TEST(Crop, SharesThePixelsOfEveryFormatAndStaysInside) {
    const TestImage nv({8, 6}, kVIFormatNV21, 3);
    // Rows are 8 + 3 bytes apart. The right edge 100 is cut to 8, and the chroma starts at row 3 /
    // 2 = 1 and byte 3 / 2 * 2 = 2, so that the view begins on a whole pair.
    const VImage part = crop(nv, {3, 3, 100, 5});
    EXPECT_EQ(part.size(), (VSize{5, 2}));
    EXPECT_EQ(part.data[0], nv.data[0] + 3 * 11 + 3);
    EXPECT_EQ(part.data[1], nv.data[1] + 11 + 2);

    const TestImage rgb({8, 6}, kVIFormatR8G8B8);
    EXPECT_EQ(crop(rgb, {2, INT32_MIN, 4, INT32_MAX}).data[0], rgb.data[0] + 6);
    EXPECT_EQ(crop(rgb, {4, 0, 2, 6}).size(), VSize{});
}

TEST(LogTexts, DescribeImagesAndExtremeBoxes) {
    EXPECT_EQ(imageToString({kVIFormatGrayU32, 4, 2, {}, {16}}),
              "wid    4 hei    2 str   16 data (nil) (nil) fmt GrayS16");
    EXPECT_EQ(rectToString({INT32_MIN, 2, 1, 5}),
              "ltrd -2147483648    2    1    5 w 2147483649 h    3");
}

TEST(Draw, ARectangleIsClippedToTheImage) {
    const TestImage image({4, 3}, kVIFormatGray);
    // The top and right edges lie outside and are left out, not moved to the border. The bottom is
    // exclusive, so its edge is row 2. Of the colour 0x107 the low byte 7 is stored.
    EXPECT_EQ(drawRect(image, {1, INT32_MIN, 9, 3}, 0x107), 0);
    EXPECT_THAT(image.bytes(), ElementsAre(0, 7, 0, 0, 0, 7, 0, 0, 0, 7, 7, 7));

    LogCapture log;
    EXPECT_EQ(drawRect(TestImage({4, 3}, kVIFormatB8G8R8), {0, 0, 2, 2}, 1), 3);
}

TEST(Draw, PointsAreSquaresInTheColourOfTheFormat) {
    const int points[][2] = {{0, 0}, {INT32_MAX, INT32_MIN}};
    const auto draw = [&](VSize size, int format, int radius) {
        const TestImage image(size, format);
        EXPECT_EQ(drawPoints(image, points, 2, 0xFF0003, radius), 0);
        return image.bytes();
    };
    EXPECT_THAT(draw({3, 1}, kVIFormatGray, 2), ElementsAre(3, 3, 0));
    EXPECT_THAT(draw({2, 1}, kVIFormatB8G8R8, 1), ElementsAre(255, 0, 3, 0, 0, 0));
    // Radius 3 fills just 2 x 2 luma samples here, the ones that share the single chroma pair
    // written.
    EXPECT_THAT(draw({4, 2}, kVIFormatNV21, 3),
                ElementsAre(76, 76, 0, 0, 76, 76, 0, 0, 255, 86, 0, 0));
}

}  // namespace
}  // namespace zarn::test
