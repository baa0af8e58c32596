/*
 * Draws heat maps, rectangles, text and motion grids into small images and checks the resulting
 * pixels. Text is read back by comparing pixels with the glyph table, so the text and grid tests
 * can compare strings. Several tests also check that the padding around the rows is untouched, and
 * that unsuitable images are refused with a code of 3 or 4.
 */
#include <set>

#include <gmock/gmock.h>

#include "algo/mov/font.h"
#include "algo/mov/mov_img_ops.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

using testing::Each;
using testing::ElementsAre;

constexpr uint32_t kWhite = 0xFFFFFF;

TestImage motionsOf(std::vector<float> values) {
    TestImage map({static_cast<int>(values.size()), 1}, kVIFormatGrayFLOAT);
    std::ranges::copy(values, rowsOf<float>(map).row(0));
    return map;
}

/// The `length` characters whose glyphs stand in white on black from (left, top) on.
std::string readText(const VImage& image, int left, int top, int length, int scale = 1) {
    std::string text;
    for (int i = 0; i < length; ++i, left += kGlyphWidth * scale) {
        Glyph seen{};
        for (int y = 0; y < kGlyphHeight; ++y) {
            for (int x = 0; x < kGlyphWidth; ++x) {
                const Pixel3 pixel = rowsOf<Pixel3>(image)[top + y * scale][left + x * scale];
                // The leftmost column ends up in the highest bit used. One pixel is sampled for
                // each scaled dot, and only its third channel is looked at.
                seen[y] = seen[y] << 1 | (pixel[2] == 255);
            }
        }
        char character = ' ';
        // A blank cell matches the space at once. A shape that matches no glyph comes out as '~',
        // because the search stops there.
        while (character < '~' && glyphOf(character) != seen) {
            ++character;
        }
        text += character;
    }
    return text;
}

TEST(MotionDrawing, TheHeatRunsFromDarkRedToDarkBlue) {
    const TestImage picture({4, 1}, kVIFormatB8G8R8);
    const TestImage frame({4, 1}, kVIFormatR8G8B8);
    ASSERT_EQ(MMImgOps::calcHeatMap(picture, frame, motionsOf({0, 10}), 0.1f, 1), 0);
    // The picture is in BGR order, so {0, 0, 127} is dark red, for no motion, and {127, 0, 0} dark
    // blue. With a weight of 1 nothing of the frame shows through.
    EXPECT_THAT(rowsOf<Pixel3>(picture)[0], ElementsAre(Pixel3{0, 0, 127}, Pixel3{129, 255, 125},
                                                        Pixel3{127, 0, 0}, Pixel3{127, 0, 0}));

    // The frame is one row taller than the picture.
    EXPECT_EQ(
        MMImgOps::calcHeatMap(picture, TestImage({4, 2}, kVIFormatNV21), motionsOf({0}), 0, 0), 3);
    EXPECT_EQ(MMImgOps::calcHeatMap(frame, frame, motionsOf({0}), 0, 0), 4);
}

TEST(MotionDrawing, TheTintLiesOverFramesOfEveryFormatAndOddSize) {
    const struct {
        int format;
        VSize size;
        Pixel3 expected;
    } kCases[] = {{kVIFormatB8G8R8, {5, 3}, {7, 38, 107}},
                  {kVIFormatR8G8B8, {5, 3}, {69, 38, 45}},
                  {kVIFormatNV12, {5, 3}, {113, 70, 92}},
                  {kVIFormatNV21, {5, 3}, {40, 64, 132}},
                  {kVIFormatNV21, {1, 1}, {70, 70, 108}}};
    for (const auto& c : kCases) {
        const TestImage frame(c.size, c.format, 1);
        if (isNV(c.format)) {
            fillRows(rowsOf(frame), 101);
            // The same pair means more blue in NV12 and more red in NV21. The 1 x 1 frame comes
            // out as if it had no colour: 0.7 * 101 gives 70 in blue and green.
            fillRows(rowsOf<std::array<uint8_t, 2>>(frame, 1), {158, 107});
        } else {
            fillRows(rowsOf<Pixel3>(frame), {11, 55, 99});
        }
        const TestImage picture(c.size, kVIFormatB8G8R8, 2);
        ASSERT_EQ(MMImgOps::calcHeatMap(picture, frame, motionsOf({0}), 0.1f, 0.3f), 0);
        // The last row of an odd height has no second row to share its chroma with.
        EXPECT_THAT(rowsOf<Pixel3>(picture)[c.size.height - 1], Each(c.expected)) << c.format;
        EXPECT_TRUE(picture.paddingIsIntact());
    }
}

TEST(MotionDrawing, RectanglesAreClipped) {
    const TestImage gray({4, 3}, kVIFormatGray, 2);
    // Only the low byte of 0x107 reaches a gray image. The bottom edge of 3 is exclusive, so its
    // line lies in row 2.
    ASSERT_EQ(MMImgOps::drawRect(gray, {1, -5, INT32_MAX, 3}, 0x107, 2), 0);
    EXPECT_THAT(gray.bytes(), ElementsAre(0, 7, 0, 0, 0, 7, 0, 0, 0, 7, 7, 7));
    EXPECT_TRUE(gray.paddingIsIntact());

    const TestImage colour({4, 4}, kVIFormatB8G8R8, 2);
    // The distance from INT32_MIN to 4 does not fit an int, so the edges have to be clipped before
    // a width is taken. The lines grow inward: a right edge of 4 paints columns 2 and 3.
    ASSERT_EQ(MMImgOps::drawRect(colour, {INT32_MIN, 0, 4, 9}, 0x030201, 2), 0);
    const Pixel3 ink{1, 2, 3};
    EXPECT_THAT(rowsOf<Pixel3>(colour)[1], Each(ink));
    EXPECT_THAT(rowsOf<Pixel3>(colour)[3], ElementsAre(Pixel3{}, Pixel3{}, ink, ink));
    EXPECT_TRUE(colour.paddingIsIntact());

    EXPECT_EQ(MMImgOps::drawRect(TestImage({4, 4}, kVIFormatNV21), {0, 0, 2, 2}, 0, 1), 3);
}

TEST(MotionDrawing, EveryPrintableCharacterHasAGlyphOfItsOwn) {
    std::set<Glyph> glyphs;
    for (int code = 0; code < 256; ++code) {
        const Glyph& glyph = glyphOf(static_cast<char>(code));
        // Codes from 128 on may be negative as char and must still find the blank glyph.
        EXPECT_EQ(glyph != Glyph{}, code > ' ' && code <= '~') << code;
        glyphs.insert(glyph);
    }
    // The 94 visible characters and the one blank that all other codes share.
    EXPECT_EQ(glyphs.size(), 95);
}

TEST(MotionDrawing, TextWrapsAndEndsWithTheLastLineThatFits) {
    const TestImage picture({3 + 2 * 16 + 15, 3 * 48 + 31}, kVIFormatB8G8R8);
    ASSERT_EQ(MMImgOps::putText(picture, "a\nbcdef", {3, -1}, 2, kWhite), 0);
    // A top of -1 is drawn as if it were 0.
    EXPECT_EQ(readText(picture, 3, 0, 2, 2), "a ");
    EXPECT_EQ(readText(picture, 3, 48, 2, 2), "bc");
    EXPECT_EQ(readText(picture, 3, 96, 2, 2), "de");
    EXPECT_EQ(readText(picture, 3, 144, 2), "  ");
    EXPECT_EQ(MMImgOps::putText(picture, nullptr, {0, 0}, 1, kWhite), 3);
}

TEST(MotionDrawing, TextStandsOutOnGrayAndIsClipped) {
    for (const auto& [ground, ink] : {std::pair{127, 255}, {128, 0}}) {
        const TestImage gray({5, 7}, kVIFormatGray, 9);
        fillRows(rowsOf(gray), ground);
        // On gray the given colour of 77 is ignored: ink is white on a ground of 127 and black on
        // 128. Only two columns and three rows of the first letter lie inside.
        ASSERT_EQ(MMImgOps::putText(gray, "EE", {3, 4}, 1, 77), 0);
        EXPECT_THAT(rowsOf(gray)[6], ElementsAre(ground, ground, ground, ground, ink));
        EXPECT_TRUE(gray.paddingIsIntact());
    }
}

TEST(MotionDrawing, TheGridShowsWeightedValuesNearTheBodies) {
    // Each region is 120 pixels wide. Weights are percentages, so 24.69 at 50 is shown as 12.34.
    MotionVector regions[] = {{1}, {2.5f}, {24.69f}};
    const int32_t weights[] = {100, 100, 50};
    const LocalMV grid{3, 1, regions};
    const auto draw = [&](const VRect& cur, const VRect& pre, const int32_t* weightData) {
        const TestImage picture({360, 40}, kVIFormatB8G8R8);
        EXPECT_EQ(MMImgOps::drawLocalMv(picture, cur, pre, grid, weightData), 0);
        // The blue line on the left border of the third region, still present in the bottom row.
        EXPECT_EQ(rowsOf<Pixel3>(picture)[39][240], (Pixel3{255, 0, 0}));
        return std::vector{readText(picture, 20, 4, 5, 2), readText(picture, 140, 4, 5, 2),
                           readText(picture, 260, 4, 5, 2)};
    };
    // Two empty bodies leave each region shown. Otherwise those out of reach read 0.00: a body
    // that ends at 241 enters the third region, which starts at 240, by one pixel and switches it
    // on, while the last 20 pixels of the first region are not enough.
    EXPECT_THAT(draw({}, {}, nullptr), ElementsAre("1.000", "2.500", "24.69"));
    EXPECT_THAT(draw({}, {100, 0, 130, 9}, nullptr), ElementsAre("0.00 ", "2.500", "0.00 "));
    EXPECT_THAT(draw({230, 5, 241, 9}, {100, 0, 110, 9}, weights),
                ElementsAre("0.00 ", "2.500", "12.34"));

    EXPECT_EQ(MMImgOps::drawLocalMv(TestImage({9, 9}, kVIFormatGray), {}, {}, grid, nullptr), 4);
    EXPECT_EQ(MMImgOps::drawLocalMv(TestImage({9, 9}, kVIFormatB8G8R8), {}, {}, {}, nullptr), 3);
}

}  // namespace
}  // namespace zarn::test
