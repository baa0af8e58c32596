/*
 * Holds the conversions from two-plane YUV to packed RGB against a plain one that works pixel by
 * pixel. rgbOf computes one pixel, reference builds the bytes of a whole image or band from it,
 * and kConversions ties each whole-image call to the band call for the same formats. Results must
 * agree to the byte, on each instruction set that forEachIsa runs.
 */
#include <gmock/gmock.h>

#include "imgproc/nti_kernels.h"
#include "imgproc/olmu_cv.h"
#include "support/log_capture.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

using testing::HasSubstr;

// Works in 64ths, with the rounding half of 32 already inside the constants. For u = v = 128 the
// red term is 11485 - 11453 = 32, and green and blue give 32 too, so y comes out unchanged. Each
// product is shifted on its own; adding them before the shift could change the last digit.
Pixel3 rgbOf(int y, int u, int v) {
    const auto channel = [y](int term) {
        return uint8_t(std::clamp((64 * y + term) >> 6, 0, 255));
    };
    return {channel((v * 2940160 >> 15) - 11453),
            channel(8701 - (u * 721696 >> 15) - (v * 1497600 >> 15)),
            channel((u * 3716096 >> 15) - 14484)};
}

/// The conversion of rows `start` up to `end`, with zeros in the others.
std::vector<uint8_t> reference(const VImage& src, int format, int start, int end) {
    const TestImage dst(src.size(), format);
    const Rows<uint8_t> luma = rowsOf(src);
    const Rows<uint8_t> chroma = rowsOf(src, 1);
    const Rows<Pixel3> pixels = rowsOf<Pixel3>(dst);
    const int uAt = src.format == kVIFormatNV12 ? 0 : 1;
    for (int y = start; y < end; ++y) {
        for (int x = 0; x < src.width; ++x) {
            // Two columns and two rows share a pair: columns 4 and 5 both read bytes 4 and 5 of
            // chroma row y / 2.
            const uint8_t* pair = &chroma[y / 2][x / 2 * 2];
            pixels[y][x] = rgbOf(luma[y][x], pair[uAt], pair[1 - uAt]);
            if (format == kVIFormatB8G8R8) {
                std::ranges::reverse(pixels[y][x]);
            }
        }
    }
    return dst.bytes();
}

// The field `to` sets the expected byte order, not the name of a function: the band call in the
// first row of the table is held to R8G8B8.
struct Conversion {
    int from;
    int to;
    int (*whole)(const ntiImage*, ntiImage*);
    int (*band)(const ntiImage*, ntiImage*, int, int);
};

constexpr Conversion kConversions[] = {
    {kVIFormatNV21, kVIFormatR8G8B8, olmuColorNV21toRGB888, ntiColorNV21toBGR888u8Rows},
    {kVIFormatNV12, kVIFormatR8G8B8, olmuColorNV12toRGB888, ntiColorNV12toRGB888u8Rows},
    {kVIFormatNV21, kVIFormatB8G8R8, olmuColorNV21toBGR888, ntiColorNV21toBGR888u8RowsV1},
};

TEST(Color, MatchesTheReferenceOnAwkwardImages) {
    forEachIsa([] {
        for (const Conversion& conversion : kConversions) {
            // Multiples of 16 stand beside widths that leave a remainder or stay below 16, so that
            // block loops and their tails both run.
            for (const int width : {2, 14, 16, 18, 32, 34, 94}) {
                TestImage src({width, 6}, conversion.from, 3, 1);
                TestImage dst(src.size(), conversion.to, 5, 3);
                ASSERT_EQ(conversion.whole(&src.randomize(width), &dst), 0);
                EXPECT_EQ(dst.bytes(), reference(src, conversion.to, 0, 6)) << width;
                EXPECT_TRUE(dst.paddingIsIntact());
            }
        }
    });
}

TEST(Color, IsExactForEveryChromaPair) {
    TestImage src({512, 512}, kVIFormatNV21);
    src.randomize();
    const Rows<uint16_t> pairs = rowsOf<uint16_t>(src, 1);
    for (int i = 0; i < 256 * 256; ++i) {
        // The 256 x 256 pairs of this plane take each 16-bit value once, which covers all
        // combinations of u and v.
        pairs[i / 256][i % 256] = i;
    }
    const std::vector<uint8_t> expected = reference(src, kVIFormatR8G8B8, 0, src.height);
    forEachIsa([&] {
        TestImage dst(src.size(), kVIFormatR8G8B8);
        ASSERT_EQ(olmuColorNV21toRGB888(&src, &dst), 0);
        EXPECT_TRUE(dst.bytes() == expected);
    });
}

TEST(Color, RoundsABandDownToRowPairs) {
    for (const Conversion& conversion : kConversions) {
        TestImage src({34, 8}, conversion.from);
        TestImage dst(src.size(), conversion.to);
        // Both ends go down to an even row: 3 to 7 converts rows 2 to 5. The call for 6 to 7
        // becomes empty, which NV12 refuses and NV21 accepts; neither writes, so the expected
        // bytes stay the same.
        ASSERT_EQ(conversion.band(&src.randomize(), &dst, 3, 7), 0);
        EXPECT_EQ(conversion.band(&src, &dst, 6, 7), conversion.from == kVIFormatNV12 ? 3 : 0);
        EXPECT_EQ(dst.bytes(), reference(src, conversion.to, 2, 6));
    }
}

TEST(Color, RefusesImagesThatDoNotFit) {
    const std::function<void(VImage&, VImage&)> faults[] = {
        [](VImage& src, VImage&) { src.data[1] = nullptr; },
        [](VImage& src, VImage&) { src.stride[1] -= 1; },
        [](VImage& src, VImage&) { src.format = kVIFormatGray; },
        [](VImage&, VImage& dst) { dst.data[0] = nullptr; },
        [](VImage&, VImage& dst) { dst.stride[0] -= 1; },
        [](VImage&, VImage& dst) { dst.height -= 2; },
        [](VImage& src, VImage& dst) { src.width = dst.width = 7; },
    };
    LogCapture log;
    for (const Conversion& conversion : kConversions) {
        const TestImage src({8, 4}, conversion.from);
        TestImage dst(src.size(), conversion.to);
        const std::vector<uint8_t> before = dst.randomize().bytes();
        for (const auto& spoil : faults) {
            // The views are copied afresh for each fault, so one spoiled field is tested at a
            // time, while the pixels stay shared with dst and a stray write would show.
            VImage from = src;
            VImage to = dst;
            spoil(from, to);
            EXPECT_EQ(conversion.whole(&from, &to), 3);
        }
        EXPECT_EQ(conversion.whole(nullptr, &dst), 3);
        EXPECT_EQ(conversion.whole(&src, nullptr), 3);
        EXPECT_EQ(conversion.band(&src, &dst, -1, 4), 3);
        EXPECT_EQ(conversion.band(&src, &dst, 0, 6), 3);
        EXPECT_EQ(dst.bytes(), before);
    }
    EXPECT_THAT(log.take(), HasSubstr("format mismatch, nv21Fmt=9 bgrFmt=2"));
}

}  // namespace
}  // namespace zarn::test
