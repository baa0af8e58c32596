/*
 * Tests the row kernels, which fill pieces of destination rows from source positions displaced by
 * an amount that changes linearly along the piece. For luma, referenceRow splits a piece wherever
 * the whole part of a displacement changes, and referenceSpan repeats the fixed-point arithmetic
 * so that results can be compared byte for byte. trueSample works in double precision instead and
 * is compared with a tolerance. Chroma and four-channel pixels have their own expected values.
 */
#include <random>

#include <gmock/gmock.h>

#include "ntiBase/nti_warp_rows.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

using testing::ElementsAre;

/// Where the whole part of a displacement that starts between two integers changes, with both ends.
template <typename Real>
std::vector<int> cutsOf(float start, float step, int count) {
    // Counts the whole numbers crossed, with the sign giving the direction. Start 0.25, step 0.5
    // and count 4 give 0.25, 0.75, 1.25, 1.75, so the change is 1. A zero step gives 0, which
    // keeps the division below from being reached.
    const int change = std::floor(start + (count - 1) * step) - std::floor(start);
    std::vector<int> cuts{0};
    for (int i = 0; i < std::abs(change); ++i) {
        const float border = change > 0 ? std::ceil(start) + i : std::floor(start) - i;
        // The first index at or past the border. In the example above the border is 1, and 0.75 /
        // 0.5 = 1.5 rounds up to 2, giving cuts 0, 2, 4. Real sets the precision of the division,
        // which can move a cut by one pixel when the quotient is nearly whole.
        cuts.push_back(std::ceil(static_cast<Real>(border - start) / step));
    }
    cuts.push_back(count);
    return cuts;
}

// The offsets from and to count from the start of the piece. The displacement is evaluated anew at
// from, while the steps carry over unchanged.
WarpPiece partOf(const WarpPiece& p, int from, int to) {
    return {p.y, p.xStart + from, p.xStart + to, p.dxAt(from), p.dyAt(from), p.ddx, p.ddy};
}

/// A plane whose rows are all the same memory.
template <typename Range>
auto everyRow(Range& row) {
    // The stride of 0 lets a piece with any y below 16 write into this one buffer, which is then
    // indexed by destination column alone.
    return Rows(std::data(row), std::size(row), 16, 0);
}

// Uses floor so that negative values also give a weight counted upwards from the lower neighbour:
// -0.25 gives 0.75.
float fractionOf(float value) {
    return value - std::floor(value);
}

// Requires a span over which the whole parts of dx and dy stay constant, since row and the column
// offset are taken once from its start. Weights have 14 fractional bits, so 16384 stands for 1.
void referenceSpan(Rows<const uint8_t> src, uint8_t* dst, const WarpPiece& span) {
    const int row = span.y + static_cast<int>(std::floor(span.dy));
    const int wx0 = std::lround(fractionOf(span.dx) * 16384);
    const int wy0 = std::lround(fractionOf(span.dy) * 16384);
    for (int i = 0; i < span.count(); ++i) {
        const int column = span.xStart + static_cast<int>(std::floor(span.dx)) + i;
        const int p00 = src[row][column], p01 = src[row][column + 1];
        const int p10 = src[row + 1][column], p11 = src[row + 1][column + 1];
        // The step is cut to an integer before it is multiplied, so the error grows along the
        // span: a ddx of 0.01 becomes 163 instead of 163.84, which is 84 units short after 100
        // pixels.
        const int wx = wx0 + i * static_cast<int>(span.ddx * 16384);
        const int wy = wy0 + i * static_cast<int>(span.ddy * 16384);
        // Vertical blend, scaled by 64. With p00 = 10, p10 = 20 and wy = 8192 this is 640 + 320 =
        // 960, or 64 * 15.
        const int a = 64 * p00 + static_cast<int>(std::floor((p10 - p00) * wy / 256.0));
        const int b = 64 * p01 + static_cast<int>(std::floor((p11 - p01) * wy / 256.0));
        // Horizontal blend at scale 32, where adding 16 rounds to nearest. With a = 960, b = 1600
        // and wx = 4096 it is (480 + 80 + 16) / 32 = 18, for an exact value of 17.5.
        dst[span.xStart + i] =
            static_cast<int>(a / 2 + std::floor((b - a) / 32768.0 * wx) + 16) / 32;
        // The last pixel of a span of eight or more is replaced by a floating-point result. There
        // left and right lose their fractions before the horizontal blend, so it can differ from
        // the fixed-point value.
        if (i >= 7 && i == span.count() - 1) {
            const float fy = fractionOf(span.dyAt(i));
            const int left = std::fmaf(fy, p10 - p00, p00);
            const int right = std::fmaf(fy, p11 - p01, p01);
            dst[span.xStart + i] = std::lround(left + fractionOf(span.dxAt(i)) * (right - left));
        }
    }
}

// Cuts by dy first and then cuts each run by dx, so a span reads from one pair of rows at a
// constant column offset. Rows are cut in float and columns in double; the byte comparison depends
// on both choices.
void referenceRow(Rows<const uint8_t> src, uint8_t* dst, const WarpPiece& piece) {
    const std::vector<int> runs = cutsOf<float>(piece.dy, piece.ddy, piece.count());
    for (size_t r = 1; r < runs.size(); ++r) {
        const WarpPiece run = partOf(piece, runs[r - 1], runs[r]);
        const std::vector<int> spans = cutsOf<double>(run.dx, run.ddx, run.count());
        for (size_t s = 1; s < spans.size(); ++s) {
            referenceSpan(src, dst, partOf(run, spans[s - 1], spans[s]));
        }
    }
}

double trueSample(Rows<const uint8_t> src, const WarpPiece& piece, int offset) {
    const double x = piece.xStart + offset + double{piece.dx} + offset * double{piece.ddx};
    const double y = piece.y + double{piece.dy} + offset * double{piece.ddy};
    // Truncation equals floor here because the tested positions are positive.
    const int column = x, row = y;
    return std::lerp(std::lerp(src[row][column], src[row][column + 1], x - column),
                     std::lerp(src[row + 1][column], src[row + 1][column + 1], x - column),
                     y - row);
}

TEST(WarpRows, LumaAgreesWithTheScalarReference) {
    const TestImage image = TestImage({141, 20}, kVIFormatGray, 3, 1).randomize();
    const Rows<const uint8_t> src = rowsOf(image);
    forEachIsa([&] {
        // Seeded inside the lambda, so each run of it meets the same pieces.
        std::mt19937 random(1);
        const auto within = [&](float limit) { return limit * (random() / 0x1p31f - 1); };
        for (int trial = 0; trial < 400; ++trial) {
            const TestImage expected(image.size(), kVIFormatGray),
                actual(image.size(), kVIFormatGray);
            std::vector<WarpPiece> pieces;
            // One to twelve rows, ending at row 15. A displacement stays below 4 in size, being at
            // most 2 at the start plus less than 2 along the piece. Rows 4 to 15 and columns 4 to
            // 135 therefore read within the 141 x 20 image, including the right and lower
            // neighbours.
            for (int y = 15 - trial % 12; y <= 15; ++y) {
                const int count = 1 + random() % 128;
                const int xStart = trial % 2 ? 4 : 136 - count;
                pieces.push_back({y, xStart, xStart + count, within(2), within(2),
                                  within(2) / count, within(2) / count});
                referenceRow(src, rowsOf(expected).row(y), pieces.back());
            }
            ZARN_SIMD(nti_warpRowY)({src}, rowsOf(actual), pieces);
            ASSERT_EQ(actual.bytes(), expected.bytes()) << "trial " << trial;
        }
    });
}

TEST(WarpRows, SamplesAtTheTruePositionFromAndThroughWholeDisplacements) {
    const TestImage image = TestImage({90, 24}, kVIFormatGray).randomize();
    const Rows<const uint8_t> src = rowsOf(image);
    // The binary fractions land exactly on whole numbers, the next two by rounding; the last two
    // steps make a steep piece.
    const float steps[] = {0, 0x1p-5f, -0x1p-5f, 0.03f, -0.025f, 0.1f, -0.1f};
    forEachIsa([&] {
        for (const float start : {0.0f, 1.0f, 0.25f, -0.5f}) {
            for (const float ddx : steps) {
                for (const float ddy : steps) {
                    // Covers 64 columns from 10 to 73. The largest displacement is 1 + 63 * 0.1 =
                    // 7.3, which keeps the samples inside the 90 x 24 image.
                    const WarpPiece piece{11, 10, 74, start, start, ddx, ddy};
                    uint8_t out[74];
                    ZARN_SIMD(nti_warpRowY)({src}, everyRow(out), {&piece, 1});
                    for (int i = 0; i < piece.count(); ++i) {
                        ASSERT_NEAR(out[10 + i], trueSample(src, piece, i), 2)
                            << start << ' ' << ddx << ' ' << ddy << " at " << i;
                    }
                }
            }
        }
    });
}

TEST(WarpRows, ChromaIsTheNearestPairWithOddColumnsRoundedUp) {
    const TestImage image = TestImage({64, 16}, kVIFormatNV21, 2).randomize();
    const Rows<const ChromaPair> chroma = rowsOf<ChromaPair>(image, 1);
    // The numbers after each plane are the image position of its first pixel, so a read subtracts
    // them: chroma column c is found at c + 2 and row r at r - 1.
    const WarpPlanesNV src{{rowsOf(image), -4, 2}, {chroma, -2, 1}};
    const WarpPiece pieces[] = {{7, 8, 40, -1, 0, 0, 0},
                                {7, 8, 40, 1, 1, 0, 0},
                                {7, 9, 40, -2.3f, -1.4f, 0.06f, 0.06f},
                                {7, 8, 40, 0.3f, 2.6f, 0.21f, -0.13f}};
    forEachIsa([&] {
        for (const WarpPiece& piece : pieces) {
            std::array<uint8_t, 40> luma{}, lumaAlone{};
            // Columns 0 to 39 need 20 pairs. The extra one must stay zero, which exposes a write
            // past the end.
            std::array<ChromaPair, 21> actual{}, expected{};
            for (int x = piece.xStart + piece.xStart % 2; x < piece.xEnd; x += 2) {
                const int column = std::floor(x + piece.dxAt(x - piece.xStart));
                const int row = std::floor(piece.y + piece.dyAt(x - piece.xStart));
                // For the first piece at x = 8 the source column is 7 and the row is 7, so the
                // pair is chroma[7 / 2 - 1][8 / 2 + 2] = chroma[2][6].
                expected[x / 2] = chroma[row / 2 - 1][(column + 1) / 2 + 2];
            }
            ZARN_SIMD(nti_warpRowNV)(src, everyRow(luma), everyRow(actual), {&piece, 1});
            ZARN_SIMD(nti_warpRowY)(src.luma, everyRow(lumaAlone), {&piece, 1});
            EXPECT_EQ(actual, expected) << piece.dx;
            EXPECT_EQ(luma, lumaAlone) << piece.dx;
        }
    });
}

TEST(WarpRows, FourChannelsRoundBilinearlyAndTruncateAndClampBicubically) {
    // Laid out as a row and then as a column, so both directions must give the same numbers.
    const Pixel4x16 line[] = {
        {0, 0, 9000, 0}, {1000, 0, 1000, 0}, {1000, 65535, 0, 1001}, {1000, 65535, 0, 3000}};
    for (const bool vertical : {false, true}) {
        const Rows<const Pixel4x16> src(line, vertical ? 1 : 4, vertical ? 4 : 1);
        const auto sample = [&](float position, uint32_t flag) {
            Pixel4x16 out;
            const WarpPiece piece{0, 0, 1, vertical ? 0 : position, vertical ? position : 0};
            ZARN_SIMD(nti_warpRowC4)({src}, {&out, 1, 1}, {&piece, 1}, flag);
            return out;
        };
        EXPECT_THAT(sample(1.5f, 0), ElementsAre(1000, 32768, 500, 501));
        // Halfway, the cubic weights are -3/32, 19/32, 19/32, -3/32. The third channel comes to
        // 593.75 - 843.75 = -250 and is clamped to 0; the fourth is 594.34 - 281.25 = 313.09, cut
        // to 313.
        EXPECT_THAT(sample(1.5f, 1), ElementsAre(1000, 32767, 0, 313));
        EXPECT_THAT(sample(1.25f, 1), ElementsAre(1000, 14847, 0, 156));
    }
}

}  // namespace
}  // namespace zarn::test
