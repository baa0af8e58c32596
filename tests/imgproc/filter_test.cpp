/*
 * Holds box blur, expansion, erosion and dilation against one slow reference. reduceWindows
 * collects the square around a pixel and hands it to a Reduce function, which is all that differs
 * between the filters; expectFilter then runs the fast kernel on each instruction set and compares
 * the bytes and the row padding. Further tests cover bands, refused arguments and failed
 * allocations.
 */
#include <numeric>

#include <gmock/gmock.h>

#include "failing_system.h"
#include "imgproc/nti_kernels.h"
#include "imgproc/olmu_cv.h"
#include "support/log_capture.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

using testing::HasSubstr;
using Window = std::vector<int64_t>;
using Reduce = std::function<int64_t(const Window&)>;

// A window has (2 * radius + 1) squared samples. Clamping the coordinates repeats the border: at x
// = 0 with radius 2, columns -2, -1 and 0 all read column 0. Samples are widened to 64 bits so
// that the sums in `reduce` cannot overflow.
template <typename T>
void reduceWindows(Rows<T> src, Rows<T> dst, int radius, const Reduce& reduce) {
    Window window;
    for (int y = 0; y < src.height(); ++y) {
        for (int x = 0; x < src.width(); ++x) {
            window.clear();
            for (int row = y - radius; row <= y + radius; ++row) {
                for (int column = x - radius; column <= x + radius; ++column) {
                    window.push_back(src[std::clamp(row, 0, src.height() - 1)]
                                        [std::clamp(column, 0, src.width() - 1)]);
                }
            }
            dst[y][x] = static_cast<T>(reduce(window));
        }
    }
}

/// `reduce` of the square around each pixel, with the borders repeated.
std::vector<uint8_t> reference(const VImage& src, int radius, const Reduce& reduce) {
    const TestImage dst(src.size(), src.format);
    if (src.format == kVIFormatGray) {
        reduceWindows(rowsOf(src), rowsOf(dst), radius, reduce);
    } else if (src.format == kVIFormatGrayU16) {
        reduceWindows(rowsOf<uint16_t>(src), rowsOf<uint16_t>(dst), radius, reduce);
    } else {
        // Any other format lands here and is read as signed 16-bit samples, so a new sample type
        // needs a branch of its own.
        reduceWindows(rowsOf<int16_t>(src), rowsOf<int16_t>(dst), radius, reduce);
    }
    return dst.bytes();
}

// Multiplies by a truncated 31-bit reciprocal in place of dividing, and rounds to nearest. Nine
// samples with the sum 14 give (14 * 238609294 + 2^30) >> 31 = 2, and the sum 13 gives 1. Working
// on the magnitude makes -14 give -2, the mirror image of 14.
int64_t mean(const Window& window) {
    const int64_t sum = std::reduce(window.begin(), window.end());
    const int64_t size = (std::abs(sum) * ((1LL << 31) / std::ssize(window)) + (1 << 30)) >> 31;
    return sum < 0 ? -size : size;
}

/// Holds a kernel against the reference, on every instruction set and with padded rows.
void expectFilter(const VImage& src, int radius, const Reduce& reduce,
                  const std::function<int(VImage*)>& kernel) {
    const std::vector<uint8_t> expected = reference(src, radius, reduce);
    forEachIsa([&] {
        TestImage dst(src.size(), src.format, 10, 2);
        ASSERT_EQ(kernel(&dst), 0);
        EXPECT_EQ(dst.bytes(), expected) << imageToString(src) << " radius " << radius;
        EXPECT_TRUE(dst.paddingIsIntact());
    });
}

constexpr int kFormats[] = {kVIFormatGray, kVIFormatGrayU16, kVIFormatGrayS16};

TEST(BoxBlur, MatchesTheReference) {
    for (const int format : kFormats) {
        // Radius 11 spans 23 of the 24 rows and is still accepted.
        for (const auto& [width, radius] : {std::pair{32, 1}, {77, 1}, {45, 2}, {33, 11}}) {
            TestImage src({width, 24}, format, 6, 2);
            expectFilter(src.randomize(width), radius, mean,
                         [&, r = radius](VImage* dst) { return olmuBoxBlur(&src, dst, r); });
        }
    }
}

TEST(BoxBlur, RoundsEverySumOfNineBytes) {
    // The sum of the window grows by one from each column to the next.
    const TestImage src({3 * 3 * 255 + 3, 24}, kVIFormatGray);
    const Rows<uint8_t> rows = rowsOf(src);
    for (int y = 0; y < src.height; ++y) {
        for (int x = 0; x < src.width; ++x) {
            // Three stacked rows add up to x / 3 in a column, and three neighbouring columns to x
            // - 1. At x = 15 they give 4 + 5 + 5 = 14. From x = 1 to 2296 the sums run from 0 to
            // 2295 = 9 * 255.
            rows[y][x] = (x / 3 + y % 3) / 3;
        }
    }
    expectFilter(src, 1, mean, [&](VImage* dst) { return olmuBoxBlur(&src, dst, 1); });
}

TEST(BoxBlur, TakesTheLargestWindowsThatSixteenBitsAllow) {
    struct Case {
        int format, largestRadius;
        uint16_t sample;
        const char* message;
    };
    LogCapture log;
    for (const Case& c : {Case{kVIFormatGrayU16, 90, 0xFFFF, "U16 radius calculation overflow"},
                          {kVIFormatGrayS16, 127, 0x8000, "S16 radius calculation overflow"}}) {
        // The sum has to fit a signed 32-bit int: 181 * 181 * 65535 and 255 * 255 * 32768 do, one
        // radius more does not. With 260 pixels a side even the window of 257 fits the image, so
        // the refusal below is about overflow and not about size.
        const TestImage src({260, 260}, c.format);
        TestImage dst(src.size(), c.format);
        fillRows(rowsOf<uint16_t>(src), c.sample);
        ASSERT_EQ(olmuBoxBlur(&src, &dst, c.largestRadius), 0);
        EXPECT_NEAR(rowsOf<uint16_t>(dst)[259][259], c.sample, 1);  // the reciprocal is truncated
        EXPECT_EQ(olmuBoxBlur(&src, &dst, c.largestRadius + 1), 4);
        EXPECT_THAT(log.take(), HasSubstr(c.message));
    }
}

TEST(Expand, MatchesTheReference) {
    TestImage src({71, 26}, kVIFormatGray, 3, 1);
    src.randomize();
    rowsOf(src)[0][0] = rowsOf(src)[25][70] = 1;
    // The value 257 must not be cut to the byte 1: the two corners set to 1 would then match. The
    // background 256 + 7, in contrast, is stored as 7.
    for (const auto& [radius, value] : {std::pair{1, 1}, {3, 1}, {4, 255}, {8, 0}, {3, 257}}) {
        const auto expand = [v = value](const Window& w) {
            return std::ranges::count(w, v) ? v : 7;
        };
        expectFilter(src, radius, expand, [&, r = radius, v = value](VImage* dst) {
            return olmuImgExpand(&src, dst, r, v, 256 + 7);
        });
    }
}

using BandFilter = int (*)(const ntiImage*, ntiImage*, int radius, int start, int end);

int expandBand(const ntiImage* src, ntiImage* dst, int radius, int start, int end) {
    return ntiImgExpandRowV2(src, dst, radius, 1, 9, start, end);
}

TEST(WindowFilters, WriteOnlyTheirBand) {
    TestImage src({40, 30}, kVIFormatGray);
    src.randomize();
    for (const BandFilter filter : {ntiBoxBlurGrayRowsV1, expandBand}) {
        for (const int radius : {1, 3}) {
            TestImage expected(src.size(), src.format);
            ASSERT_EQ(filter(&src, &expected, radius, 0, 30), 0);
            // The expected band comes from a run over all rows, so the rows at its edges must have
            // used the real neighbours beyond the band, not repeated ones.
            fillRows(rowsOf(expected).band(0, 9), 0);
            fillRows(rowsOf(expected).band(20, 10), 0);
            TestImage dst(src.size(), src.format);
            ASSERT_EQ(filter(&src, &dst, radius, 9, 20), 0);
            EXPECT_EQ(dst.bytes(), expected.bytes());
        }
    }
}

TEST(WindowFilters, RefuseWhatTheyCannotDo) {
    struct Case {
        VSize src, dst;
        int format, radius, blur, expand;
    };
    LogCapture log;
    for (const Case& c : {
             // Code 3 stands for images that do not match or have the wrong format, 4 for a window
             // that does not fit. Radius 0 is 3 for the blur but 4 for the expansion, and for
             // INT32_MAX the width 2 * radius + 1 would overflow.
             Case{{32, 24}, {32, 24}, kVIFormatGray, 0, 3, 4},
             {{31, 24}, {31, 24}, kVIFormatGray, 1, 4, 4},
             {{32, 23}, {32, 23}, kVIFormatGray, 1, 4, 4},
             {{32, 25}, {32, 25}, kVIFormatGray, 12, 4, 4},
             {{32, 40}, {32, 40}, kVIFormatGray, 16, 4, 4},
             {{32, 24}, {32, 24}, kVIFormatGray, INT32_MAX, 4, 4},
             {{32, 24}, {33, 24}, kVIFormatGray, 1, 3, 3},
             {{32, 24}, {32, 24}, kVIFormatR8G8B8, 1, 3, 3},
         }) {
        const TestImage src(c.src, c.format);
        TestImage dst(c.dst, c.format);
        EXPECT_EQ(olmuBoxBlur(&src, &dst, c.radius), c.blur);
        EXPECT_EQ(olmuImgExpand(&src, &dst, c.radius, 1, 0), c.expand);
    }
    TestImage image({32, 24}, kVIFormatGray);
    // The blur refuses to work in place, unlike the erosion and dilation below.
    EXPECT_EQ(olmuBoxBlur(&image, &image, 1), 3);
    EXPECT_EQ(olmuBoxBlur(nullptr, &image, 1), 3);
    EXPECT_EQ(olmuImgExpand(nullptr, &image, 1, 1, 0), 3);
}

TEST(WindowFilters, ReportAFailedAllocation) {
    const TestImage src({32, 24}, kVIFormatGray);
    TestImage dst(src.size(), src.format);
    LogCapture log;
    // Declared last, so it is destroyed first and malloc works again before the log and the images
    // are torn down.
    const NoMemory noMemory;
    EXPECT_EQ(olmuBoxBlur(&src, &dst, 1), 5);
    EXPECT_EQ(olmuImgExpand(&src, &dst, 3, 1, 0), 5);
    EXPECT_EQ(olmuFilterErode3x3(&src, &dst), 5);
}

TEST(Morphology, MatchesTheReferenceAlsoInPlace) {
    const auto least = [](const Window& window) { return std::ranges::min(window); };
    const auto greatest = [](const Window& window) { return std::ranges::max(window); };
    for (const int format : kFormats) {
        for (const VSize size : {VSize{2, 2}, {7, 3}, {16, 2}, {33, 5}, {77, 6}}) {
            TestImage src(size, format, 6, 2);
            src.randomize(size.width);
            expectFilter(src, 1, least, [&](VImage* dst) { return olmuFilterErode3x3(&src, dst); });
            // Runs in place on a copy, because src must stay as it was for the next instruction
            // set.
            expectFilter(src, 1, greatest, [&](VImage* dst) {
                copyRows(rowsOf(src), rowsOf(*dst));
                return olmuFilterDilate3x3(dst, dst);
            });
        }
    }
}

TEST(Morphology, RefusesWhatItCannotDo) {
    TestImage column({1, 4}, kVIFormatGray);
    TestImage gray({4, 4}, kVIFormatGray);
    TestImage rgb({4, 4}, kVIFormatR8G8B8);
    VImage planeless{54, 4, 4};
    LogCapture log;
    // A source that is too narrow or of the wrong format gives -2, a destination that does not
    // match gives 3. Erosion refuses silently, dilation logs the reason.
    EXPECT_EQ(olmuFilterErode3x3(&column, &column), -2);
    EXPECT_EQ(olmuFilterErode3x3(&rgb, &rgb), -2);
    EXPECT_EQ(log.take(), "");
    EXPECT_EQ(olmuFilterDilate3x3(&column, &column), -2);
    EXPECT_THAT(log.take(),
                HasSubstr("ntiFilterDilate3x3: dimension too small, width=1, height=4"));
    EXPECT_EQ(olmuFilterDilate3x3(&gray, &rgb), 3);
    EXPECT_EQ(olmuFilterErode3x3(&gray, &column), 3);
    EXPECT_EQ(olmuFilterErode3x3(&gray, nullptr), 3);
    EXPECT_EQ(olmuFilterErode3x3(&planeless, &planeless), 3);
}

}  // namespace
}  // namespace zarn::test
