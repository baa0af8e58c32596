/*
 * Covers how frames become small gray images and how the brightness of two frames is brought
 * together. Conversion and resizing are compared with known weights, with a route in two steps and
 * with a plain 2 x 2 average. The tone tests build images of few levels, so that the cumulative
 * histograms, and the levels mapped through them, can be worked out by hand. The curves expect a
 * histogram that belongs to the image they are given, which is why it is measured first.
 */
#include <sys/resource.h>

#include <numeric>

#include <gmock/gmock.h>

#include "algo/mov/brightness.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

using testing::ElementsAre;

/// A padded Gray image of `level(x, y)`.
template <typename Level>
TestImage grayOf(VSize size, Level level) {
    TestImage image(size, kVIFormatGray, 3);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            rowsOf(image)[y][x] = level(x, y);
        }
    }
    return image;
}

Brightness measure(const VImage& image) {
    Brightness brightness;
    // The histogram is cumulative: each entry counts its own level and those below.
    MMImgOps::calcHistAndBright(image, brightness.hist, brightness.sum);
    return brightness;
}

TEST(MotionGray, WeighsTheChannelsInTheirOrder) {
    const Pixel3 colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    forEachIsa([&] {
        for (const int format : {kVIFormatR8G8B8, kVIFormatB8G8R8}) {
            const TestImage colour({71, 2}, format, 5);
            // Written to the second row, so a wrong stride would miss them. The fifth pixel stays
            // black.
            std::ranges::copy(colours, rowsOf<Pixel3>(colour)[1].begin());
            const TestImage gray(colour.size(), kVIFormatGray, 1);
            ASSERT_EQ(MMImgOps::convertAndResize(colour, gray), 0);
            const bool isRgb = format == kVIFormatR8G8B8;
            // The weights are 0.299, 0.587 and 0.114: 255 times these gives 76, 150 and 29. The
            // same bytes serve both formats, so the first and third results trade places.
            EXPECT_THAT(rowsOf(gray)[1].first(5),
                        ElementsAre(isRgb ? 76 : 29, 150, isRgb ? 29 : 76, 255, 0));
        }
    });
}

TEST(MotionGray, ColourFramesResizeLikeTheirGreyAtEveryRatio) {
    constexpr VSize kSize{40, 24};
    // Against 40 x 24 these include exact ratios of 4, 3, 2, 1, a half and a quarter, uneven ones,
    // a single pixel, and a source that shrinks in width while it grows in height.
    const VSize sources[] = {{251, 173}, {120, 72}, {80, 49}, {41, 5},  {1, 1}, {4000, 3},
                             {160, 96},  {80, 48},  {40, 24}, {20, 12}, {10, 6}};
    forEachIsa([&] {
        for (const VSize source : sources) {
            const TestImage colour = TestImage(source, kVIFormatB8G8R8, 5, 1).randomize();
            const TestImage gray(source, kVIFormatGray);
            const TestImage expected(kSize, kVIFormatGray);
            const TestImage actual(kSize, kVIFormatGray, 3);
            // Equal sizes, so this step only converts; the next only resizes. Doing both at once
            // has to give the same bytes.
            ASSERT_EQ(MMImgOps::convertAndResize(colour, gray), 0);
            ASSERT_EQ(MMImgOps::convertAndResize(gray, expected), 0);
            ASSERT_EQ(MMImgOps::convertAndResize(colour, actual), 0);
            EXPECT_EQ(actual.bytes(), expected.bytes()) << source.width << " x " << source.height;
            EXPECT_TRUE(actual.paddingIsIntact());
        }
    });
}

TEST(MotionGray, ALargeColourFrameNeedsNoGreyCopy) {
    const auto peakKilobytes = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        // The peak of the process so far, in kilobytes on Linux. It never falls, so only growth
        // beyond earlier tests is seen.
        return usage.ru_maxrss;
    };
    // One row stands for all of a frame of 256 megapixels.
    const TestImage row({16000, 1}, kVIFormatR8G8B8);
    VImage frame = row;
    frame.height = frame.width;
    // With a stride of 0 each row starts at the same address, so 16000 rows read the memory of
    // one.
    frame.stride[0] = 0;
    const TestImage small({640, 480}, kVIFormatGray);

    const auto before = peakKilobytes();
    ASSERT_EQ(MMImgOps::convertAndResize(frame, small), 0);
    // A gray copy of the frame would take 256 million bytes, about 250,000 kilobytes.
    EXPECT_LT(peakKilobytes() - before, 16'000);
}

TEST(MotionGray, AQuarterIsTheRoundedHalfOfARoundedHalf) {
    const auto halve = [](const VImage& image) {
        // For NV21 these are the luma rows, so the chroma has no part in the result.
        const Rows<uint8_t> p = rowsOf(image);
        return grayOf({image.width / 2, image.height / 2}, [&](int x, int y) {
            return (p[2 * y][2 * x] + p[2 * y][2 * x + 1] + p[2 * y + 1][2 * x] +
                    p[2 * y + 1][2 * x + 1] + 2) /
                   4;
        });
    };
    const TestImage frame = TestImage({4 * 53, 12}, kVIFormatNV21, 7, 1).randomize();
    forEachIsa([&] {
        // Rounding twice matters: 2 x 2 blocks with the sums 2, 2, 0 and 0 become 1, 1, 0 and 0,
        // then 1, while the mean of all sixteen pixels is 0.25 and would round to 0.
        for (const TestImage& expected : {halve(frame), halve(halve(frame))}) {
            const TestImage small(expected.size(), kVIFormatGray, 2);
            ASSERT_EQ(MMImgOps::convertAndResize(frame, small), 0);
            EXPECT_EQ(small.bytes(), expected.bytes());
            EXPECT_TRUE(small.paddingIsIntact());
        }
    });
}

TEST(MotionTone, TheHistogramSamplesEvenPixels) {
    const Brightness brightness =
        measure(grayOf({11, 3}, [](int x, int y) { return x % 2 || y % 2 ? 200 : 10 + x; }));
    // Each sample counts as 4, for the 2 x 2 pixels it stands for. Level 10 occurs twice and gives
    // 8, level 12 brings the total to 16, and all twelve samples make 48.
    EXPECT_THAT(std::span(brightness.hist).subspan(9, 4), ElementsAre(0, 8, 8, 16));
    EXPECT_EQ(brightness.hist[20], 48);
    EXPECT_EQ(brightness.hist[255], 48);
    EXPECT_EQ(brightness.sum, 8 * (10 + 12 + 14 + 16 + 18 + 20));
}

TEST(MotionTone, MatchingTakesTheLowestNearestLevelAndRampsTheShadows) {
    CumulativeHist ref{};
    CumulativeHist src{};
    std::fill(&ref[30], ref.end(), 40);
    std::fill(&ref[90], ref.end(), 100);
    std::fill(&src[4], src.end(), 70);  // as near to 40 as to 100
    std::fill(&src[6], src.end(), 71);
    const TestImage image = grayOf({8, 1}, [](int x, int) { return x; });
    MMImgOps::brightMapping(ref, src, image);
    // Levels 4 and 5 have the count 70, 30 away from both 40 and 100, and take the lower level,
    // 30. Levels 6 and 7 have 71, nearer to 100, and take 90. Below level 4 the source count is
    // zero, so the levels rise in a straight line to 30: 7, 15, 22.
    EXPECT_THAT(image.bytes(), ElementsAre(0, 7, 15, 22, 30, 30, 90, 90));

    MMImgOps::brightMapping(src, {}, image);  // a curve that never rises
    EXPECT_THAT(image.bytes(), testing::Each(0));
}

TEST(MotionTone, CurvesBrightenEveryPaddedRowAndUpdateTheHistogram) {
    const auto sixLevels = [] { return grayOf({12, 4}, [](int x, int) { return x / 2; }); };
    const auto expectLevels = [](const TestImage& image, std::array<int, 6> levels) {
        EXPECT_EQ(image.bytes(),
                  grayOf({12, 4}, [&](int x, int) { return levels[x / 2]; }).bytes());
        EXPECT_TRUE(image.paddingIsIntact());
    };
    TestImage image = sixLevels();
    CumulativeHist hist = measure(image).hist;
    MMImgOps::caliBrightGamma(image, hist, 0.45454547f);
    // The curve is 255 * (level / 255) ^ 0.4545 with the fraction dropped: level 1 gives 20.5 and
    // becomes 20.
    expectLevels(image, {0, 20, 28, 33, 38, 42});
    EXPECT_EQ(hist, measure(image).hist);

    MMImgOps::caliBrightEqualize(image, hist);
    // Works on the image and histogram as the gamma step left them. Each of the six levels holds 8
    // of the 48 counts, so they end up 42.5 apart, rounded up.
    expectLevels(image, {43, 85, 128, 170, 213, 255});
    EXPECT_EQ(hist, measure(image).hist);

    // Six counts of 8 are cut to 5, and the 18 left over go to the levels 14, 28 and so on.
    image = sixLevels();
    hist = measure(image).hist;
    MMImgOps::caliBrightClipHist(image, hist, 5);
    // Each level moves to where the clipped curve comes nearest to its old count. Level 0 had 8,
    // and the curve runs 5, 10, 15, so it goes to 1. Level 3 had 32: the curve is at 30 from level
    // 5 on and gains one at 14 and one at 28, so it goes to 28.
    expectLevels(image, {1, 2, 4, 28, 140, 252});
    EXPECT_EQ(hist[255], 48);
}

TEST(MotionTone, ClippingSharesOutALargeExcessEvenly) {
    const TestImage image = grayOf({64, 64}, [](int, int) { return 7; });
    CumulativeHist hist = measure(image).hist;
    MMImgOps::caliBrightClipHist(image, hist, 96);
    std::array<int, 256> counts;
    // Turns the cumulative curve back into one count per level.
    std::adjacent_difference(hist.begin(), hist.end(), counts.begin());
    EXPECT_EQ(hist[255], 4096);
    // The full level keeps exactly its limit and gets no share. The excess of 4000 over the other
    // 255 levels makes 15 or 16 each; 15 is put in here so that one check covers them all.
    EXPECT_EQ(std::exchange(counts[7], 15), 96);
    EXPECT_THAT(counts, testing::Each(testing::AnyOf(15, 16)));
}

TEST(MotionTone, NormalisingLiftsTheDarkerFrame) {
    const struct {
        int master, cur, method, enabled, code, masterAfter, curAfter;
    } kCases[] = {
        {60, 90, 0, 1, 0, 90, 90},   {90, 60, 0, 1, 0, 90, 90},   {60, 90, 0, 0, 0, 60, 90},
        {40, 50, 1, 1, 0, 121, 121}, {40, 50, 2, 1, 0, 255, 255}, {50, 40, 1, 1, 0, 50, 50},
        {49, 90, 7, 1, 4, 49, 90},   {50, 90, 7, 1, 0, 90, 90},
    };
    for (const auto& c : kCases) {
        const TestImage master = grayOf({4, 4}, [&](int, int) { return c.master; });
        const TestImage cur = grayOf({4, 4}, [&](int, int) { return c.cur; });
        Brightness masterBright = measure(master);
        Brightness curBright;
        const MovConfig cfg{.caliBrightMethod = c.method, .enableBrightCompensation = c.enabled};
        // Names the row of the table in any failure message.
        SCOPED_TRACE(&c - kCases);
        EXPECT_EQ(normalizeBrightness(cfg, master, masterBright, cur, curBright), c.code);
        EXPECT_THAT(master.bytes(), testing::Each(c.masterAfter));
        EXPECT_THAT(cur.bytes(), testing::Each(c.curAfter));
    }
}

}  // namespace
}  // namespace zarn::test
