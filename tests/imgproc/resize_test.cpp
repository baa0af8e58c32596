/*
 * Checks the resize functions against slow scalar models that work out one expected sample at a
 * time. A Channel wraps one channel of a plane as a function of x and y, and a Rule computes from
 * it what the destination should hold. expectResize fills a source with random pixels, runs the
 * resize inside forEachIsa and hands both images to follows, which compares sample by sample. The
 * rules differ mainly in where they round, so a test states which arithmetic applies to a format,
 * a ratio and a width. Bicubic, partial bands and refusals are checked separately, against fixed
 * values, a full run and return codes.
 */
#include <cmath>
#include <cstring>

#include <gmock/gmock.h>

#include "imgproc/nti_resize.h"
#include "imgproc/nti_resize_kernels.h"
#include "imgproc/olmu_cv.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// ---- The reference: one sample at a time -------------------------------------------------------

/// One channel of a plane, with its edges repeated.
struct Channel {
    VSize size;
    // Being a std::function, it can also hold another rule instead of pixel memory, which is how
    // halfOfHalf chains two stages.
    std::function<int64_t(int, int)> sample;

    // Clamping lets the rules ask for column -1 or one past the end without edge cases of their
    // own.
    int64_t operator()(int x, int y) const {
        return sample(std::clamp(x, 0, size.width - 1), std::clamp(y, 0, size.height - 1));
    }
};

// Plane 1 is taken at half the width and height, so with two channels x counts chroma pairs. The
// lambda keeps its own copy of the VImage but not of the pixels, which must outlive the Channel.
template <typename T>
Channel channelOf(const VImage& image, int plane, int channels, int k) {
    return {{image.width >> plane, image.height >> plane}, [=](int x, int y) {
                T value;
                // The stride counts bytes and the x offset counts samples, so only the latter is
                // scaled by the sample size.
                const int at = y * image.stride[plane] + (x * channels + k) * sizeof value;
                // The rows may not be aligned for T, so the sample is copied out rather than read
                // through a T pointer.
                std::memcpy(&value, image.data[plane] + at, sizeof value);
                return int64_t{value};
            }};
}

/// The sample (x, y) of a channel resized to `size`.
using Rule = int64_t (*)(const Channel& src, VSize size, int x, int y);

// Maps the centre of destination sample i into the source and gives the two neighbours and the
// weight of the second in 256ths. Reducing 2:1, i = 0 gives f = 1, samples 0 and 1, weight 128.
// Doubling, i = 0 gives f = 0.25: first is held at 0 and second is 0 too, so the weight of 64 has
// no effect. At the far end second can equal srcLen, which Channel clamps.
Tap tapOf(int i, int srcLen, int dstLen) {
    const float f = (i + 0.5F) * (static_cast<float>(srcLen) / dstLen);
    const int first = static_cast<int>(std::max(f - 0.5F, 0.0F));
    return {first, static_cast<int>(f + 0.5F), static_cast<int>(std::abs(f - 0.5F - first) * 256)};
}

// The weights of each axis add up to 256, so the result is the sample value times 65536, still
// unrounded. Callers choose the rounding. Even 32-bit samples need only about 48 bits here.
int64_t weightedSum(const Channel& src, VSize size, int x, int y) {
    const Tap h = tapOf(x, src.size.width, size.width), v = tapOf(y, src.size.height, size.height);
    const auto row = [&](int r) {
        return (256 - h.weight) * src(h.first, r) + h.weight * src(h.second, r);
    };
    return (256 - v.weight) * row(v.first) + v.weight * row(v.second);
}

// Adding half of 65536 before the shift rounds to nearest with ties going up, for negative sums
// too: -32768 gives 0.
int64_t bilinear(const Channel& src, VSize size, int x, int y) {
    return (weightedSum(src, size, x, y) + 32768) >> 16;
}

// Differs from bilinear only on negative ties: a sum of -32768 is -0.5 and gives -1 here. The
// division is exact, because the sums of the 16-bit samples it serves fit a double.
int64_t awayFromZero(const Channel& src, VSize size, int x, int y) {
    return std::llround(weightedSum(src, size, x, y) / 65536.0);
}

// A weight of exactly 128 picks the second sample, so a 2:1 reduction takes source column 1 for x
// = 0, not column 0.
int64_t nearest(const Channel& src, VSize size, int x, int y) {
    const Tap h = tapOf(x, src.size.width, size.width), v = tapOf(y, src.size.height, size.height);
    return src(h.weight < 128 ? h.first : h.second, v.weight < 128 ? v.first : v.second);
}

int64_t blockSum(const Channel& src, int x, int y) {
    return src(x, y) + src(x + 1, y) + src(x, y + 1) + src(x + 1, y + 1);
}

// At 2:1 tapOf yields weights of 128 on both axes, so this equals bilinear there: a block sum of 6
// gives (6 + 2) >> 2 = 2.
int64_t half(const Channel& src, VSize /*size*/, int x, int y) {
    return (blockSum(src, 2 * x, 2 * y) + 2) >> 2;
}

// Averages the whole 4x4 block in two stages and rounds after each, unlike quarter, which reads
// four samples. The inner Channel keeps the full source size; that is larger than the halved
// image, so its clamp does not alter the coordinates asked for.
int64_t halfOfHalf(const Channel& src, VSize size, int x, int y) {
    return half({src.size, std::bind_front(half, src, size)}, size, x, y);
}

// Reads only the middle 2x2 of each 4x4 block, columns 1 and 2 for x = 0, the same samples tapOf
// selects at 4:1. With kRounding 2 the result equals bilinear; with 0 it truncates, so a sum of 7
// gives 1 instead of 2.
template <int kRounding>
int64_t quarter(const Channel& src, VSize /*size*/, int x, int y) {
    return (blockSum(src, 4 * x + 1, 4 * y + 1) + kRounding) >> 2;
}

// Doubles by repeated averages that each round up, approximating weights of 3 and 1. For p = 0 and
// q = 1 the inner average is 1 and so is the result, where a single rounding of 1/4 would give 0.
// The first and last columns are copied from the source without any vertical blend.
int64_t cascade(const Channel& src, VSize size, int x, int y) {
    const auto toward = [](int64_t p, int64_t q) { return (p + ((p + q + 1) >> 1) + 1) >> 1; };
    // The neighbour lies on the side the destination sample leans to: x = 4 blends columns 2 and
    // 1, x = 5 blends 2 and 3.
    const auto row = [&](int r) { return toward(src(x / 2, r), src(x / 2 + x % 2 * 2 - 1, r)); };
    const bool edge = x == 0 || x == size.width - 1;
    return edge ? src(x / 2, y / 2) : toward(row(y / 2), row(y / 2 + y % 2 * 2 - 1));
}

// Weights the four samples 9, 3, 3 and 1 and rounds once by adding 8 of 16. This is what bilinear
// gives at 1:2.
int64_t direct(const Channel& src, VSize /*size*/, int x, int y) {
    const auto row = [&](int r) { return 3 * src(x / 2, r) + src(x / 2 + x % 2 * 2 - 1, r); };
    return (3 * row(y / 2) + row(y / 2 + y % 2 * 2 - 1) + 8) >> 4;
}

// Only the outermost rows and columns take the averaging path; the inside is rounded once.
int64_t doubledChroma(const Channel& src, VSize size, int x, int y) {
    const bool border = x == 0 || x == size.width - 1 || y == 0 || y == size.height - 1;
    return (border ? cascade : direct)(src, size, x, y);
}

// Enlarges by four with odd weights in eighths, rounding once across and once down, so it can
// differ from bilinear. With kEdgeTowardZero the two outer columns on each side, except in the top
// and bottom two rows, divide instead of shifting: a sum of -9 gives -1 rather than -2.
template <bool kEdgeTowardZero = false>
int64_t fourfold(const Channel& src, VSize size, int x, int y) {
    const auto stage = [](int i, auto at) {
        // For i = 5 this gives k = 0 and weight 7, so the sample is 1/8 of source 0 and 7/8 of
        // source 1. For i = 0 k is -1, which the clamp turns into sample 0.
        const int k = (i + 2) / 4 - 1, weight = (i + 2) % 4 * 2 + 1;
        return (8 - weight) * at(k) + weight * at(k + 1) + 4;
    };
    const int64_t sum =
        stage(y, [&](int r) { return stage(x, [&](int c) { return src(c, r); }) >> 3; });
    const bool side = (x < 2 || x >= size.width - 2) && y >= 2 && y < size.height - 2;
    return kEdgeTowardZero && side ? sum / 8 : sum >> 3;
}

// Columns are placed as in bilinear, with weights scaled by 16 to 4096ths, but the final shift by
// 24 truncates.
int64_t twelveBit(const Channel& src, VSize size, int x, int y) {
    const Tap h = tapOf(x, src.size.width, size.width);
    const auto row = [&](int r) {
        return 16 * ((256 - h.weight) * src(h.first, r) + h.weight * src(h.second, r));
    };
    // Rows are not centre-aligned: from 10 rows to 4, y = 1 falls at 1 * 9 / 4 = 2.25, so top is 2
    // and the weight is 1024.
    const float position = static_cast<float>(y * (src.size.height - 1)) / size.height;
    const int top = static_cast<int>(position), weight = static_cast<int>((position - top) * 4096);
    return ((4096 - weight) * row(top) + weight * row(top + 1)) >> 24;
}

// Stops at the first mismatch and reports its position, so a broken kernel gives one message per
// channel.
testing::AssertionResult follows(const Channel& dst, const Channel& src, Rule rule) {
    for (int y = 0; y < dst.size.height; ++y) {
        for (int x = 0; x < dst.size.width; ++x) {
            if (const int64_t expected = rule(src, dst.size, x, y); dst(x, y) != expected) {
                return testing::AssertionFailure()
                       << "(" << x << ", " << y << ") is " << dst(x, y) << ", not " << expected;
            }
        }
    }
    return testing::AssertionSuccess();
}

// ---- Images and runs ---------------------------------------------------------------------------

struct Kind {
    int format;
    // Counts the interleaved samples per pixel of the first plane, hence 1 for NV formats as well.
    int channels = 1;
};

constexpr Kind kGray{kVIFormatGray}, kNV21{kVIFormatNV21}, kRgb{kVIFormatR8G8B8, 3};

bool hasChroma(int format) {
    return isNV(format) || format == kVIFormatP010;
}

/// Padded and unaligned; an NV image gets odd strides.
template <typename T = uint8_t>
TestImage imageOf(Kind kind, VSize size) {
    if (hasChroma(kind.format)) {
        return {size, kind.format, 3 * sizeof(T), sizeof(T)};
    }
    // Interleaved pixels are stored as a gray image as wide as the row has bytes: 38 RGB pixels
    // make 114. viewAs puts the real format and width back.
    const int rowBytes = size.width * kind.channels * sizeof(T);
    return {{rowBytes, size.height}, kVIFormatGray, 3 * sizeof(T), sizeof(T)};
}

// The returned view shares the pixels of the image passed in, so that image must stay alive while
// the view is used.
VImage viewAs(Kind kind, VSize size, VImage image) {
    image.format = kind.format;
    image.width = size.width;
    return image;
}

struct Sizes {
    VSize from;
    VSize to;
};

struct Request {
    Kind from;
    Kind to = from;
    uint32_t mode = 0;  ///< 0: through the entry point
};

// The source is filled once and reused, while each run gets a fresh destination. A failed
// ASSERT_EQ leaves only the lambda, not this function.
template <typename T = uint8_t>
void expectResize(Request request, Sizes sizes, Rule rule, Rule chromaRule = nullptr) {
    SCOPED_TRACE(testing::Message()
                 << "format " << request.from.format << " to " << request.to.format << ", "
                 << sizes.from.width << "x" << sizes.from.height << " to " << sizes.to.width << "x"
                 << sizes.to.height);
    const TestImage srcPixels = imageOf<T>(request.from, sizes.from).randomize();
    const VImage src = viewAs(request.from, sizes.from, srcPixels);
    forEachIsa([&] {
        const TestImage dstPixels = imageOf<T>(request.to, sizes.to);
        VImage dst = viewAs(request.to, sizes.to, dstPixels);
        ASSERT_EQ(request.mode ? ntiResizeRows(&src, &dst, request.mode, 0, dst.height, nullptr)
                               : olmuResizeBilinear(&src, &dst, nullptr),
                  0);
        const int from = request.from.channels, to = request.to.channels;
        // Where the channel counts differ the colour order is reversed as well: going from four
        // channels to three, destination channel 0 is compared with source channel 2.
        for (int k = 0; k < to; ++k) {
            EXPECT_TRUE(follows(channelOf<T>(dst, 0, to, k),
                                channelOf<T>(src, 0, from, from == to ? k : 2 - k), rule));
        }
        // Chroma is compared only when the caller passes a rule for it.
        for (int k = 0; chromaRule && k < 2; ++k) {
            EXPECT_TRUE(
                follows(channelOf<T>(dst, 1, 2, k), channelOf<T>(src, 1, 2, k), chromaRule));
        }
        EXPECT_TRUE(dstPixels.paddingIsIntact());
    });
}

/// Even sizes at no exact ratio, or too narrow for its kernel. The reductions need every length of
/// lookup window, and one is too strong for any.
std::vector<Sizes> generalSizes() {
    std::vector<Sizes> sizes{{{2, 2}, {38, 6}},   {{38, 6}, {2, 2}},    {{18, 6}, {70, 26}},
                             {{34, 18}, {34, 6}}, {{34, 6}, {34, 6}},   {{14, 4}, {6, 2}},
                             {{6, 4}, {12, 8}},   {{6, 2}, {24, 8}},    {{8, 8}, {2, 2}},
                             {{12, 4}, {6, 2}},   {{32760, 2}, {66, 4}}};
    // A step of 38 raises the ratio to the 38-wide target by exactly one each time, from about 1.3
    // to about 18.3.
    for (int width = 50; width < 700; width += 38) {
        sizes.push_back({{width, 10}, {38, 4}});
    }
    return sizes;
}

constexpr Sizes kHalf{{140, 12}, {70, 6}}, kQuarter{{280, 16}, {70, 4}};
constexpr Sizes kDouble{{70, 6}, {140, 12}}, kFourfold{{70, 4}, {280, 16}};

/// The rules at 2:1, 4:1, 1:2 and 1:4, and at any other ratio.
template <typename T>
void expectRatios(Request request, std::array<Rule, 4> exact, Rule general = bilinear) {
    expectResize<T>(request, kHalf, exact[0]);
    expectResize<T>(request, kQuarter, exact[1]);
    expectResize<T>(request, kDouble, exact[2]);
    expectResize<T>(request, kFourfold, exact[3]);
    for (const Sizes sizes : generalSizes()) {
        expectResize<T>(request, sizes, general);
    }
}

constexpr std::array<Rule, 4> kAllBilinear{bilinear, bilinear, bilinear, bilinear};

// ---- Bilinear ----------------------------------------------------------------------------------

TEST(Resize, EightBitFormats) {
    expectRatios<uint8_t>({kGray}, {half, quarter<0>, cascade, fourfold});
    expectRatios<uint8_t>({kGray, kNV21}, {half, quarter<0>, cascade, fourfold});
    expectRatios<uint8_t>({kNV21, kGray}, kAllBilinear);
    expectRatios<uint8_t>({kRgb}, kAllBilinear);
    expectRatios<uint8_t>({{kVIFormatB8G8R8A8, 4}}, kAllBilinear);
    expectRatios<uint8_t>({{kVIFormatR8G8B8A8, 4}, {kVIFormatB8G8R8, 3}}, kAllBilinear);
}

TEST(Resize, SixteenBitFormats) {
    expectRatios<uint16_t>({{kVIFormatGrayU16}}, {half, quarter<2>, cascade, fourfold});
    // Signed 16-bit samples round ties away from zero at general ratios and when doubling, but not
    // at the other exact ratios.
    expectRatios<int16_t>({{kVIFormatGrayS16}}, {half, quarter<2>, awayFromZero, fourfold},
                          awayFromZero);
    expectRatios<uint16_t>({{52, 4}}, {half, quarter<2>, direct, bilinear});
    expectRatios<uint16_t>({{54, 3}}, kAllBilinear);
}

TEST(Resize, ThirtyTwoBitFormats) {
    expectRatios<uint32_t>({{kVIFormatGrayU32}}, {half, quarter<0>, cascade, fourfold});
    for (const Kind kind : {Kind{kVIFormatGrayS32}, Kind{38, 3}, Kind{39, 4}}) {
        expectRatios<int32_t>({kind}, {half, quarter<0>, cascade, fourfold<true>});
    }
}

// Pins where the exact rules begin. Sources 8 wide already use cascade and fourfold, while the
// 6-wide ones in generalSizes stay bilinear; at 4:1 a destination 4 wide uses quarter<0>, and one
// 2 wide does not.
TEST(Resize, OddSizesAndTheNarrowestExactRatios) {
    for (const Sizes sizes : {Sizes{{1, 1}, {33, 3}}, {{33, 3}, {1, 1}}, {{101, 7}, {33, 15}}}) {
        expectResize({kGray}, sizes, bilinear);
        expectResize({kRgb}, sizes, bilinear);
        expectResize<uint16_t>({{kVIFormatGrayU16}}, sizes, bilinear);
    }
    expectResize({kGray}, {{16, 2}, {8, 1}}, half);
    expectResize({kGray}, {{16, 12}, {4, 3}}, quarter<0>);
    expectResize({kGray}, {{8, 1}, {16, 2}}, cascade);
    expectResize({kGray}, {{8, 1}, {32, 4}}, fourfold);
}

TEST(Resize, ExactHalvesOfEveryRowLength) {
    // Rows shorter than a vector, a vector and a pixel long, and many vectors with a tail; odd
    // widths of gray rows and odd numbers of chroma pairs.
    for (const int width : {16, 18, 30, 34, 46, 64, 66, 98, 130}) {
        expectResize({kGray}, {{2 * width, 6}, {width, 3}}, half);
        // Adding one gives odd gray widths such as 17, which still halve exactly from 34.
        expectResize({kGray}, {{2 * width + 2, 6}, {width + 1, 3}}, half);
        expectResize({kNV21}, {{2 * width, 8}, {width, 4}}, half, half);
    }
}

// Chroma falls back to nearest where luma is bilinear, and follows the luma rule at the exact NV21
// ratios once the image is wide enough. The last four cases bracket that width: 32 to 16 averages
// chroma, 28 to 14 does not.
TEST(Resize, SemiPlanarFormats) {
    const Request p010{{kVIFormatP010}};
    for (const Sizes sizes : generalSizes()) {
        expectResize({kNV21}, sizes, bilinear, nearest);
        expectResize<uint16_t>(p010, sizes, bilinear, nearest);
    }
    expectResize<uint16_t>(p010, kQuarter, quarter<2>, nearest);
    expectResize<uint16_t>(p010, kDouble, bilinear, nearest);

    expectResize({kNV21}, kHalf, half, half);
    expectResize({kNV21}, kQuarter, quarter<0>, quarter<0>);
    // Naming the mode explicitly changes the result at 4:1: two halvings instead of the quarter
    // kernel used through the entry point.
    expectResize({kNV21, kNV21, kNtiResizeBilinear}, kQuarter, halfOfHalf, halfOfHalf);
    expectResize({{kVIFormatNV12}}, kDouble, cascade, doubledChroma);
    expectResize({{kVIFormatNV12}}, kFourfold, fourfold, fourfold);

    expectResize({kNV21}, {{32, 4}, {16, 2}}, half, half);
    expectResize({kNV21}, {{28, 4}, {14, 2}}, bilinear, nearest);
    expectResize({kNV21}, {{56, 8}, {14, 2}}, bilinear, nearest);
    expectResize({kNV21}, {{14, 2}, {28, 4}}, bilinear, nearest);
}

// A band may be moved to rows that are produced together, so the rows written can differ from
// those asked for. For NV21, 3 to 9 becomes 2 to 8, as one chroma row serves two luma rows; for
// gray doubling, 5 to 9 becomes 3 to 7.
TEST(Resize, BandsWriteTheirOwnRows) {
    struct Case {
        Kind kind;
        Sizes sizes;
        RowBand asked, written;
    };
    for (const auto& [kind, sizes, asked, written] : {
             Case{kGray, {{50, 9}, {38, 12}}, {3, 8}, {3, 8}},
             Case{kGray, {{50, 9}, {50, 9}}, {3, 8}, {3, 8}},
             Case{kGray, kHalf, {1, 4}, {1, 4}},
             Case{kGray, kDouble, {5, 9}, {3, 7}},
             Case{kGray, kFourfold, {5, 13}, {4, 12}},
             Case{kNV21, {{50, 8}, {38, 12}}, {3, 9}, {2, 8}},
             Case{kNV21, kQuarter, {0, 3}, {0, 2}},
         }) {
        const TestImage src = imageOf(kind, sizes.from).randomize();
        TestImage whole = imageOf(kind, sizes.to), part = imageOf(kind, sizes.to);
        ASSERT_EQ(olmuResizeBilinear(&src, &whole, nullptr), 0);
        ASSERT_EQ(ntiResizeBilinearRowsV2(&src, &part, asked.start, asked.end, nullptr), 0);
        for (int y = 0; y < whole.height; ++y) {
            if (y < written.start || y >= written.end) {
                // Blanking the full result outside the written band lets one comparison also prove
                // that the partial run left the other rows at zero.
                std::ranges::fill(rowsOf(whole)[y], 0);
            }
            EXPECT_TRUE(std::ranges::equal(rowsOf(part)[y], rowsOf(whole)[y]))
                << "row " << y << " of " << sizes.to.width << "x" << sizes.to.height;
        }
    }
}

// ---- The other modes ---------------------------------------------------------------------------

TEST(Resize, NearestAndTwelveBitModes) {
    for (const Sizes sizes : generalSizes()) {
        expectResize({kGray, kGray, kNtiResizeNearest}, sizes, nearest);
        expectResize<int16_t>({{kVIFormatGrayS16}, {kVIFormatGrayS16}, kNtiResizeNearest}, sizes,
                              nearest);
        expectResize({kGray, kGray, kNtiResizeBilinearQ12}, sizes, twelveBit);
    }
    expectResize({kNV21, kGray, kNtiResizeNearest}, {{40, 10}, {21, 5}}, nearest);
}

/// A row of samples enlarged twofold, the same in every channel.
template <typename T>
std::vector<int64_t> bicubicOf(Kind kind, const std::vector<T>& samples) {
    const VSize from{static_cast<int>(samples.size()), 1}, to{2 * from.width, 1};
    const TestImage srcPixels = imageOf<T>(kind, from), dstPixels = imageOf<T>(kind, to);
    for (int i = 0; i < from.width * kind.channels; ++i) {
        rowsOf<T>(srcPixels)[0][i] = samples[i / kind.channels];
    }
    VImage src = viewAs(kind, from, srcPixels), dst = viewAs(kind, to, dstPixels);
    EXPECT_EQ(ntiResizeRows(&src, &dst, kNtiResizeBicubic, 0, 1, nullptr), 0);
    std::vector<int64_t> result;
    for (int x = 0; x < to.width; ++x) {
        result.push_back(channelOf<T>(dst, 0, kind.channels, kind.channels - 1)(x, 0));
    }
    return result;
}

TEST(Resize, BicubicSaturatesAndStaysInsideSmallSources) {
    // A quarter of the way between two samples the weights are -216, 1800, 536 and -72 of 2048.
    for (const Kind kind : {kGray, kRgb}) {
        // Output 5 lies a quarter past sample 2: (536 - 72) * 255 / 2048 = 57.8, truncated to 57.
        // Output 4 comes out negative and is held at 0; output 7 reaches about 281 and is held at
        // 255.
        EXPECT_THAT(bicubicOf<uint8_t>(kind, {0, 0, 0, 255, 255, 255}),
                    ElementsAre(0, 0, 0, 0, 0, 57, 197, 255, 255, 255, 255, 255));
    }
    EXPECT_THAT(bicubicOf<uint16_t>({54, 3}, {0, 0, 0, 65535, 65535, 65535}),
                ElementsAre(0, 0, 0, 0, 0, 14847, 50687, 65535, 65535, 65535, 65535, 65535));
    // With fewer samples than the four weights need, the end samples are repeated. A single sample
    // therefore returns unchanged, as the weights add up to 2048.
    EXPECT_THAT(bicubicOf<uint8_t>(kGray, {0, 255}), ElementsAre(0, 57, 197, 255));
    EXPECT_THAT(bicubicOf<uint8_t>(kGray, {9}), Each(9));
}

// ---- Refusals ----------------------------------------------------------------------------------

TEST(Resize, RefusesWhatNoKernelServes) {
    struct Case {
        int from, to;
        uint32_t mode;
        const char* output;
    };
    constexpr const char* kUnsupported = "unsupported mode\n";
    for (const auto& [from, to, mode, output] : {
             Case{kVIFormatNV21, kVIFormatR8G8B8, 2, kUnsupported},
             Case{kVIFormatNV21, kVIFormatNV12, 2, kUnsupported},
             Case{kVIFormatGray, kVIFormatGrayU16, 2, kUnsupported},
             Case{kVIFormatR8G8B8A8, kVIFormatR8G8B8, 2, kUnsupported},
             Case{kVIFormatYUV, kVIFormatYUV, 2, ""},
             Case{kVIFormatR8G8B8, kVIFormatR8G8B8, 3, ""},
             Case{kVIFormatP010, kVIFormatP010, 3, ""},
             Case{kVIFormatNV21, kVIFormatNV21, 0, ""},
             Case{kVIFormatYUV, kVIFormatGray, 3, "ntiResizeTypeNearest: unsupported format=19\n"},
         }) {
        const TestImage src = TestImage({8, 8}, from).randomize();
        TestImage dst({6, 6}, to);
        testing::internal::CaptureStdout();
        EXPECT_EQ(ntiResizeRows(&src, &dst, mode, 0, 6, nullptr), 4) << from << " to " << to;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), output);
        EXPECT_THAT(dst.bytes(), Each(0));
    }
}

// These bad arguments return 3, as opposed to 4 for a combination that is not served.
TEST(Resize, RefusesBrokenImagesAndBands) {
    const TestImage src({64, 8}, kVIFormatGray);
    TestImage dst({15, 2}, kVIFormatGray);
    // Format 54 holds three 16-bit samples per pixel, so a row of 4 pixels needs 24 bytes: the
    // first image has the stride but no plane, the second a plane but only 15 bytes per row.
    VImage noPlane{54, 4, 2, {}, {24}}, shortStride{54, 4, 2, {dst.data[0]}, {15}};
    const VImage wide{54, 4, 2, {src.data[0]}, {64}};

    testing::internal::CaptureStdout();
    EXPECT_EQ(olmuResizeBilinear(nullptr, &dst, nullptr), 3);
    EXPECT_EQ(olmuResizeBilinear(&src, nullptr, nullptr), 3);
    EXPECT_EQ(olmuResizeBilinear(&wide, &noPlane, nullptr), 3);
    EXPECT_EQ(olmuResizeBilinear(&wide, &shortStride, nullptr), 3);
    // The band ends at row 3, but the destination has only 2 rows.
    EXPECT_EQ(ntiResizeBilinearRowsV2(&src, &dst, 0, 3, nullptr), 3);
    // A quarter of 64 columns is 16, and the destination is 15 wide.
    EXPECT_EQ(ntiResizeQuarterGrayV1(&src, &dst, 0, 2), 3);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("src/imgproc/nti_resize.cpp"));
}

}  // namespace
}  // namespace zarn::test
