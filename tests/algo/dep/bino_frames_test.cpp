/*
 * Checks how camera frames are prepared: detecting black frames, measuring black borders,
 * converting NV to RGB or BGR, turning by 180 degrees and filling the network input. The black
 * tests start from a known background and change a few pixels, so the expected counts can be
 * worked out by hand. Conversions are checked for both chroma orders, and the half turn both into
 * a copy and in place.
 */
#include <gmock/gmock.h>

#include "algo/dep/bino_dep.h"
#include "support/log_capture.h"
#include "support/rotated.h"

namespace zarn::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

/// All but black, with black boxes on it.
TestImage withBlack(VSize size, const std::vector<VRect>& boxes) {
    TestImage image(size, kVIFormatR8G8B8, 5);
    // A single channel at 1 is enough to make a pixel count as not black.
    fillRows(rowsOf<Pixel3>(image), {0, 0, 1});
    for (const VRect& box : boxes) {
        fillRows(rowsOf(crop(image, box)), 0);
    }
    return image;
}

TEST(BinoFrames, AFrameIsBlackFromTheGivenShareOn) {
    const LogCapture log;
    // Ten black pixels of 100 reach the share of 0.1; nine do not.
    EXPECT_TRUE(BinoDep::isBlackImage(withBlack({10, 10}, {{0, 9, 10, 10}}), 0.1f));
    EXPECT_FALSE(BinoDep::isBlackImage(withBlack({10, 10}, {{1, 9, 10, 10}}), 0.1f));
    // This image is all zero, yet a gray frame is never reported as black.
    EXPECT_FALSE(BinoDep::isBlackImage(TestImage({10, 10}, kVIFormatGray), 0.1f));
}

TEST(BinoFrames, OnlyZeroLumaUnderNeutralChromaIsBlack) {
    const TestImage frame({150, 4}, kVIFormatNV21, 3, 1);
    fillRows(rowsOf(frame, 1), 128);
    rowsOf(frame, 1)[0][2] = 127;    // four pixels
    rowsOf(frame, 1)[1][149] = 129;  // four more
    // These two pixels lie outside the two chroma pairs changed above, so the losses add up: 600 -
    // 4 - 4 - 2 = 590.
    rowsOf(frame)[0][8] = rowsOf(frame)[3][77] = 1;
    forEachIsa([&] {
        LogCapture log;
        EXPECT_TRUE(BinoDep::isBlackImage(frame, 0.1f));
        // The exact count is read from the log, because the share of 0.1 would be reached even
        // with many pixels miscounted.
        EXPECT_THAT(log.take(), HasSubstr("blackPixelNum 590 totalPixelNum 600"));
    });
}

TEST(BinoFrames, TheBorderEndsAtTheFirstLineWithLittleBlack) {
    // A line belongs to the border by its share of black pixels. In the first case the side strips
    // blacken only 7 of 100 pixels in every row, too few to extend the top or bottom. In the
    // fourth, 72 of 720 is exactly a tenth: the left column needs more than that, while the other
    // three sides accept it.
    const struct {
        const char* what;
        TestImage image;
        // The order is left, top, right, bottom.
        CropBorder border;
    } cases[] = {
        {"each side its own",
         withBlack({100, 80}, {{0, 0, 3, 80}, {0, 0, 100, 2}, {96, 0, 100, 80}, {0, 79, 100, 80}}),
         {3, 2, 4, 1}},
        {"at most 15", withBlack({100, 100}, {{0, 30, 20, 60}}), {15, 0, 0, 0}},
        {"not behind a gap", withBlack({100, 80}, {{0, 0, 2, 80}, {3, 0, 6, 80}}), {2, 0, 0, 0}},
        {"an exact tenth is no border on the left",
         withBlack({100, 720}, {{0, 9, 1, 81}, {99, 9, 100, 81}, {9, 0, 19, 1}, {9, 719, 19, 720}}),
         {0, 1, 1, 1}},
        {"a frame smaller than the scan", withBlack({4, 6}, {{0, 0, 4, 6}}), {4, 6, 4, 6}}};
    for (const auto& [what, image, border] : cases) {
        EXPECT_EQ(BinoDep::calcCropBorder(image), border) << what;
    }
}

TEST(BinoFrames, BothChromaOrdersReachBothColourOrders) {
    for (const int format : {kVIFormatNV12, kVIFormatNV21}) {
        const TestImage red({6, 2}, format), rgb({6, 2}, kVIFormatR8G8B8),
            bgr({6, 2}, kVIFormatB8G8R8, 2);
        fillRows(rowsOf(red), 100);
        using Pair = std::array<uint8_t, 2>;
        // V is at its maximum and U is neutral, so red saturates, blue stays at the luma of 100
        // and green falls to about 9. NV12 stores U first, NV21 V first.
        fillRows(rowsOf<Pair>(red, 1), format == kVIFormatNV12 ? Pair{128, 255} : Pair{255, 128});
        ASSERT_EQ(BinoDep::convertToRgb(red, rgb), 0);
        ASSERT_EQ(BinoDep::convertToRgb(red, bgr), 0);
        EXPECT_THAT(rowsOf<Pixel3>(rgb)[1][5], ElementsAre(255, testing::Lt(20), 100));
        EXPECT_THAT(rowsOf<Pixel3>(bgr)[1][5], ElementsAre(100, testing::Lt(20), 255));
    }
}

TEST(BinoFrames, TheHalfTurnAlsoWorksInPlace) {
    // Odd heights have a middle row that must be reversed within itself, and 1x1 must stay as it
    // is.
    for (const VSize size : {VSize{1, 1}, {2, 3}, {3, 2}, {37, 5}}) {
        const TestImage image = TestImage(size, kVIFormatR8G8B8, 1).randomize();
        const TestImage copy(size, kVIFormatR8G8B8, 2);
        const std::vector<uint8_t> expected = rotated(image, 180).bytes();
        // The copy comes first, since the next call overwrites the source; the expected bytes were
        // taken earlier for the same reason.
        BinoDep::rotate180Rgb(image, copy);
        BinoDep::rotate180Rgb(image, image);
        EXPECT_EQ(copy.bytes(), expected);
        EXPECT_EQ(image.bytes(), expected);
        EXPECT_TRUE(image.paddingIsIntact() && copy.paddingIsIntact());
    }
}

TEST(BinoFrames, InputElementsSpanTheirType) {
    uint8_t pixel[] = {0, 128, 255};
    const VImage src = packedImage(pixel, {1, 1}, kVIFormatR8G8B8);
    // `element` only carries the type. The destination is labelled R8G8B8 whatever its element
    // width, so `type` alone tells the callee what to write.
    const auto filled = [&](auto element, int type) {
        std::array<decltype(element), 3> input{};
        const VImage dst = packedImage(input.data(), {1, 1}, kVIFormatR8G8B8);
        EXPECT_EQ(BinoDep::fillNetInput(dst, src, type), 0);
        return input;
    };
    EXPECT_THAT(filled(int8_t{}, qel::kBuffInt8), ElementsAre(-128, 0, 127));
    EXPECT_THAT(filled(uint8_t{}, qel::kBuffUint8), ElementsAre(0, 128, 255));
    EXPECT_THAT(filled(int16_t{}, qel::kBuffInt16), ElementsAre(-32768, 128, 32767));
    EXPECT_THAT(filled(uint16_t{}, qel::kBuffUint16), ElementsAre(0, 32896, 65535));

    const LogCapture log;
    // Float input is refused with code 4.
    EXPECT_EQ(BinoDep::fillNetInput(src, src, qel::kBuffFloat32), 4);
}

}  // namespace
}  // namespace zarn::test
