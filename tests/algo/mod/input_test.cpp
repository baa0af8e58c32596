/*
 * Tests how frames are scaled, turned and cropped into network inputs. The frames are black with
 * at most one grey box, so finding the cells of one value shows where the source or the box ended
 * up. Log lines are compared where the crop's rectangle cannot be read from the pixels. Boxes
 * outside the frame and boxes at the limits of int check which requests are refused.
 */
#include <gmock/gmock.h>

#include "algo/mod/mod_input.h"
#include "plain_buffers.h"
#include "support/log_capture.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

/// The box of the cells whose first channel is `value`.
template <typename T>
std::array<int, 4> extentOf(const qel::POKTBuff& input, T value) {
    // Starts inverted so that the first match sets all four edges. Right and bottom are exclusive.
    VRect box{INT_MAX, INT_MAX, 0, 0};
    for (int y = 0; y < input.buffHei; ++y) {
        for (int x = 0; x < input.buffWid; ++x) {
            if (cellOf<T>(input, x, y)[0] == value) {
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                       std::max(box.bottom, y + 1)};
            }
        }
    }
    return edgesOf(box);
}

/// Black, with one box in a grey of 200.
TestImage frameWith(const VRect& box, int format, VSize size = {640, 480}) {
    TestImage frame(size, format, 6);
    fillRows(rowsOf(crop(frame, box)), 200);
    if (isNV(format)) {
        // Neutral chroma, without which the box would not come out as an equal 200 in all
        // channels.
        fillRows(rowsOf(frame, 1), 128);
    }
    return frame;
}

TEST(ModInput, TheLetterboxCentresTheTurnedSourceOnGrey) {
    PlainBuffers<uint8_t> bytes;
    PlainBuffers<float> floats;
    bytes.add({320, 320}, 3, 0);
    floats.add({320, 320}, 3, 0);
    Image scratch;
    const TestImage frame = frameWith({0, 0, 100, 60}, kVIFormatNV21, {640, 474});

    ASSERT_EQ(letterbox(bytes.buffs[0], frame, -1, scratch), 0);
    // 640 by 474 shrinks by half, and the picture takes 238 rows with 41 rows of padding on either
    // side.
    EXPECT_THAT(extentOf<uint8_t>(bytes.buffs[0], 0), ElementsAre(0, 41, 320, 279));
    EXPECT_EQ(cellOf<uint8_t>(bytes.buffs[0], 319, 319)[2], 128);

    ASSERT_EQ(letterbox(floats.buffs[0], frame, 90, scratch), 0);
    EXPECT_THAT(extentOf<float>(floats.buffs[0], 0), ElementsAre(41, 0, 279, 320));
    // The grey box at the top left of the source appears at the top right, so 90 means a clockwise
    // turn. Float inputs keep the byte scale: 200 stays 200.
    EXPECT_EQ(cellOf<float>(floats.buffs[0], 270, 10)[1], 200);
    EXPECT_EQ(cellOf<float>(floats.buffs[0], 0, 0)[0], 128);
}

TEST(ModInput, CropsShowTheSamePlaceInEveryFormat) {
    PlainBuffers<uint8_t> input;
    input.add({100, 100}, 3, 0);
    for (const int format : {kVIFormatNV12, kVIFormatNV21, kVIFormatB8G8R8, kVIFormatR8G8B8}) {
        const TestImage frame = frameWith({300, 200, 380, 240}, format);
        ASSERT_EQ(cropForVerify(input.buffs[0], frame, 0, {300, 200, 380, 240}, kZARNObjFace), 0);
        // The crop is a square of 1.25 times the longer side, 100 for a box 80 wide. It fills the
        // input at its own size, so the box keeps its 80 by 40 cells in the centre.
        EXPECT_THAT(extentOf<uint8_t>(input.buffs[0], 200), ElementsAre(10, 30, 90, 70));
        ASSERT_EQ(cropFace(input.buffs[0], frame, 90, {300, 200, 380, 280}, {"", ""}), 0);
        // Only the upper half of this square box is grey, and the clockwise turn brings it to the
        // right half.
        EXPECT_THAT(extentOf<uint8_t>(input.buffs[0], 200), ElementsAre(50, 10, 90, 90));
    }
}

TEST(ModInput, CropsAtTheBorderAndOfLongBodies) {
    PlainBuffers<uint8_t> input;
    input.add({64, 64}, 3, 0);
    const TestImage frame = frameWith({}, kVIFormatNV21);
    LogCapture log(5);

    ASSERT_EQ(cropForVerify(input.buffs[0], frame, -1, {10, 10, 110, 70}, kZARNObjFace), 0);
    // 1.25 * 100 is 125, made even to 126. The part beyond the frame is not black, hence the
    // extent that starts at (2, 12).
    EXPECT_THAT(log.take(), AllOf(HasSubstr("face extSrc_ltrbwh -2   -22  124  104  126  126"),
                                  HasSubstr("face effSrc_ltrbwh 0    0    122  102  122  102")));
    EXPECT_THAT(extentOf<uint8_t>(input.buffs[0], 0), ElementsAre(2, 12, 64, 64));

    ASSERT_EQ(cropForVerify(input.buffs[0], frame, 0, {100, 100, 420, 180}, kZARNObjBody), 0);
    // A body's crop is at most twice as long as it is high. The 320 columns are cut to 200, and
    // the crop stays at the start of the body instead of its centre.
    EXPECT_THAT(log.take(), HasSubstr("body extSrc_ltrbwh 80   90   280  190"));

    ASSERT_EQ(cropFace(input.buffs[0], frame, 0, {601, 101, 900, 141}, {"roll", ""}), 0);
    // The box is cut to the frame before its size is taken: 39 by 40 remain, and 40 * 1.25 / 2
    // gives a half side of 25. The full 299 columns would give far more.
    EXPECT_THAT(log.take(), HasSubstr("roll srcbox_ltrb 596  96   640  146  half 25"));
}

TEST(ModInput, BoxesWithoutPixelsAreRefused) {
    PlainBuffers<uint8_t> input;
    input.add({64, 64}, 3, 0);
    const TestImage frame = frameWith({}, kVIFormatNV21);
    const LogCapture log;
    // Besides an empty box and boxes beside the frame, the last two lie at the ends of the int
    // range, where adding a margin could overflow.
    constexpr VRect kBoxes[] = {{10, 10, 10, 10},
                                {900, 10, 1000, 110},
                                {-200, -200, -100, -100},
                                {INT_MAX - 99, INT_MAX - 99, INT_MAX, INT_MAX},
                                {INT_MIN, INT_MIN, INT_MIN + 99, INT_MIN + 99}};
    for (const VRect& box : kBoxes) {
        EXPECT_EQ(cropForVerify(input.buffs[0], frame, 0, box, kZARNObjHead), 3);
        EXPECT_EQ(cropForVerify(input.buffs[0], frame, 0, box, kZARNObjBody), 3);
        EXPECT_EQ(cropFace(input.buffs[0], frame, 0, box, {"", ""}), 3);
    }
    constexpr VRect kAll{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    // The same box is refused by one crop and accepted by the other, because cropFace cuts it to
    // the frame first.
    EXPECT_EQ(cropForVerify(input.buffs[0], frame, 0, kAll, kZARNObjFace), 3);
    EXPECT_EQ(cropFace(input.buffs[0], frame, 0, kAll, {"", ""}), 0);
    EXPECT_EQ(cropFace(input.buffs[0], frame, 0, {200, 10, 100, 110}, {"", ""}), 3);
}

}  // namespace
}  // namespace zarn::test
