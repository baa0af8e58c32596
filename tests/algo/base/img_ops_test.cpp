/*
 * Checks the basic image operations: merging channels, gamma, conversion to float, thresholding
 * and rotation. Most tests build the expected bytes with plain scalar code from an image that
 * holds every byte value, then compare exactly inside forEachIsa. Rows are padded, often with
 * different strides for source and destination, so that a mixed-up stride or a write past the row
 * end shows. The last test gathers operands that must be refused, with their codes and log texts.
 */
#include "algo/base/img_ops.h"

#include <cmath>
#include <cstring>

#include <gmock/gmock.h>

#include "support/log_capture.h"
#include "support/rotated.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

using testing::HasSubstr;

/// An image with padded, unaligned rows that holds every byte value, in turn from 0 on.
TestImage allBytes(int format, VSize size = {45, 6}) {
    // At the default 45x6 even a gray image has 270 bytes, enough for all 256 values; the counter
    // then wraps to 0.
    const TestImage image(size, format, 3, 1);
    uint8_t next = 0;
    for (int y = 0; y < image.height; ++y) {
        std::ranges::generate(rowsOf(image)[y], [&] { return next++; });
    }
    return image;
}

template <typename Map>
auto mapped(const std::vector<uint8_t>& bytes, Map map) {
    // The element type is whatever `map` returns, so the same helper yields bytes or floats.
    std::vector<decltype(map(0))> result(bytes.size());
    std::ranges::transform(bytes, result.begin(), map);
    return result;
}

TEST(ImgOps, MergesThreeChannelsAndAFourth) {
    forEachIsa([] {
        // The widths give a very short row, a round 16 and a longer row with a remainder.
        for (const int width : {2, 16, 45}) {
            TestImage rgb({width, 3}, kVIFormatR8G8B8, 2, 1);
            TestImage gray(rgb.size(), kVIFormatGray, 5, 1);
            const TestImage dst(rgb.size(), kVIFormatR8G8B8A8, 7, 1);
            ASSERT_EQ(ImgOps::mergeRgbGray(rgb.randomize(1), gray.randomize(2), dst), 0);

            std::vector<uint8_t> expected = rgb.bytes();
            const std::vector<uint8_t> fourth = gray.bytes();
            for (size_t i = 0; i < fourth.size(); ++i) {
                // Earlier insertions have already shifted the later bytes, so the fourth channel
                // of pixel i belongs at 4 * i + 3: index 3, then 7, then 11.
                expected.insert(expected.begin() + 4 * i + 3, fourth[i]);
            }
            EXPECT_EQ(dst.bytes(), expected);
            EXPECT_TRUE(dst.paddingIsIntact());
        }
    });
}

TEST(ImgOps, GammaFollowsItsCurveUnlessItIsNearlyOne) {
    forEachIsa([] {
        for (const float gamma : {0.45f, 2.0f}) {
            const TestImage image = allBytes(kVIFormatR8G8B8);
            // The expected bytes must be taken first, because the correction works in place. The
            // cast drops the fraction: byte 128 at gamma 2 gives 64.25 and so 64.
            const auto expected = mapped(image.bytes(), [=](int byte) {
                return static_cast<uint8_t>(255 * std::pow(byte / 255.0f, gamma));
            });
            ASSERT_EQ(ImgOps::gammaCorrect(image, gamma), 0);
            // This second call must change nothing. Applying the curve even at 1.00005 would turn
            // 128 into 127.99 and then 127.
            ASSERT_EQ(ImgOps::gammaCorrect(image, 1.00005f), 0);
            EXPECT_EQ(image.bytes(), expected);
            EXPECT_TRUE(image.paddingIsIntact());
        }
    });
}

TEST(ImgOps, ToFloatIsTheExactQuotientOnPaddedRows) {
    forEachIsa([] {
        for (const auto& [from, to] : {std::pair{kVIFormatGray, kVIFormatGrayFLOAT},
                                       {kVIFormatR8G8B8, kVIFormatRF32GF32BF32}}) {
            // Rows shorter than a vector, of one or two vectors and with tails of most lengths.
            for (const int width : {1, 5, 11, 16, 17, 31, 32, 45, 70}) {
                SCOPED_TRACE(testing::Message() << "format " << from << ", width " << width);
                constexpr int kByteValues = 256;
                // The height is rounded up so that every byte value occurs: width 45 needs 6 rows,
                // width 70 needs 4.
                const TestImage src = allBytes(from, {width, (kByteValues + width - 1) / width});
                // Padding and offset are multiples of 4 bytes, which keeps whole floats in step.
                const TestImage dst(src.size(), to, 12, 4);
                ASSERT_EQ(ImgOps::toFloat(src, dst), 0);

                std::vector<float> floats(src.bytes().size());
                std::memcpy(floats.data(), dst.bytes().data(), floats.size() * sizeof(float));
                // The comparison is exact, so multiplying by a rounded 1 / 255 could fail in the
                // last bit.
                EXPECT_EQ(floats, mapped(src.bytes(), [](int byte) { return byte / 255.0f; }));
                EXPECT_TRUE(dst.paddingIsIntact());
            }
        }
    });
}

TEST(ImgOps, BinarizesBetweenUnequalStrides) {
    const TestImage src = allBytes(kVIFormatGray);
    forEachIsa([&] {
        // -1 and 256 lie outside the byte range: no byte is below the first and all are below the
        // second, so the output is uniform.
        for (const int threshold : {-1, 0, 128, 255, 256}) {
            for (const int mode : {0, 1}) {
                const TestImage dst(src.size(), kVIFormatGray, 9);
                ASSERT_EQ(ImgOps::binarize(src, dst, threshold, mode, 0), 0);
                EXPECT_EQ(dst.bytes(), mapped(src.bytes(), [=](int byte) -> uint8_t {
                              // Mode 0 sets bytes from the threshold up, mode 1 those below it. At
                              // 128, byte 127 becomes 0 in mode 0 and 255 in mode 1.
                              return (byte < threshold) == (mode == 1) ? 255 : 0;
                          }));
                EXPECT_TRUE(dst.paddingIsIntact());
            }
        }
    });
}

TEST(ImgOps, GrayRotateStaysInsideBothImages) {
    const TestImage src = allBytes(kVIFormatGray);
    for (const int rotation : {0, 90, 180, 270, 360}) {
        const TestImage dst(turned(src.size(), rotation), kVIFormatGray, 2);
        ASSERT_EQ(ImgOps::grayRotate(src, dst, rotation), 0);
        EXPECT_EQ(dst.bytes(), rotated(src, rotation).bytes());
    }
    // Without a turn the sizes may differ and only the common part is copied. Source rows start 45
    // apart, so two columns of six rows arrive and the last two rows stay zero.
    const TestImage narrowAndTall({2, 8}, kVIFormatGray, 4);
    ASSERT_EQ(ImgOps::grayRotate(src, narrowAndTall, 0), 0);
    EXPECT_THAT(narrowAndTall.bytes(), testing::ElementsAre(0, 1, 45, 46, 90, 91, 135, 136, 180,
                                                            181, 225, 226, 0, 0, 0, 0));
    EXPECT_TRUE(narrowAndTall.paddingIsIntact());
}

TEST(ImgOps, RotatesSixteenBitPixels) {
    forEachIsa([] {
        for (const auto& [format, channels] :
             {std::pair{kVIFormatGrayU16, 1}, {kVIFormatR16G16B16, 3}}) {
            // One size is smaller than 8x8, one is a multiple of 8 both ways, and one leaves
            // remainders in both directions.
            for (const VSize size : {VSize{4, 2}, {8, 16}, {37, 21}}) {
                TestImage src(size, format, 6, 2);
                src.randomize();
                for (const int rotation : {90, 180, 270}) {
                    const TestImage dst(turned(size, rotation), format, 2, 2);
                    ASSERT_EQ(ImgOps::rotateU16(src, dst, rotation, channels), 0);
                    EXPECT_EQ(dst.bytes(), rotated(src, rotation).bytes());
                    EXPECT_TRUE(dst.paddingIsIntact());
                }
                // Rotation 0 reports success but copies nothing, so a caller can't rely on the
                // output being filled.
                const TestImage untouched(size, format);
                EXPECT_EQ(ImgOps::rotateU16(src, untouched, 0, channels), 0);
                EXPECT_THAT(untouched.bytes(), testing::Each(0));
            }
        }
    });
}

TEST(ImgOps, RefusesOperandsThatDoNotFit) {
    const TestImage gray({4, 2}, kVIFormatGray);
    const TestImage tall({2, 4}, kVIFormatGray);
    const TestImage rgb({4, 2}, kVIFormatR8G8B8);
    LogCapture log;
    // The operation has already run when its code is passed in, so the log holds its message by
    // the time it is taken.
    const auto expect = [&](int code, int expected, const char* message) {
        EXPECT_EQ(code, expected) << message;
        EXPECT_THAT(log.take(), HasSubstr(message));
    };
    expect(ImgOps::toFloat(gray, tall), 3, "invalid parameter! src_wh 4    2    dst_wh 2    4");
    expect(ImgOps::toFloat(gray, rgb), 3, "RF32GF32BF32) || (src.format == kVIFormatGray &&");
    expect(ImgOps::binarize(gray, tall, 1, 0, 0), 3, "src wxh 4x2 dst wxh 2x4");
    expect(ImgOps::binarize(gray, gray, 1, 2, 0), 4, "targetMode 0 is not support");
    expect(ImgOps::binarize(gray, gray, 1, 0, 1), 4, "targetMode 1 is not support");
    expect(ImgOps::grayRotate(gray, rgb, 0), 3, "dstImg format 2 width 4 height 2 stride 12 0");
    // The destination would fit a quarter turn, so it is the negative angle itself that is
    // refused.
    expect(ImgOps::grayRotate(gray, tall, -90), 3, "Invalid rotation -90");
    // A half turn keeps 4x2, which does not match 2x4. The empty text matches any log, so only the
    // code is checked.
    expect(ImgOps::grayRotate(gray, tall, 180), 3, "");
    expect(ImgOps::rotateU16(gray, {}, 90, 1), 3, ", rltOut ");
    expect(ImgOps::rotateU16(gray, tall, 180, 1), 3, "srcIn wxh = 4x2, rltOut wxh = 2x4");
}

}  // namespace
}  // namespace zarn::test
