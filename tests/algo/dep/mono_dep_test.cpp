/*
 * Checks what goes into the depth network and what becomes of its output, on images and buffers
 * one row high. The helpers wrap a vector instead of copying it, so the code under test writes
 * straight into the values that the expectations then read. The steps are tested apart: filling
 * the input, dequantising the output to 16-bit depth, and stretching that depth or converting it
 * with the camera's figures.
 */
#include "algo/dep/mono_dep.h"

#include <cmath>
#include <numeric>

#include <gmock/gmock.h>

#include "support/log_capture.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using Values = std::vector<uint16_t>;

VImage rowImage(Values& values) {
    return packedImage(values.data(), {static_cast<int>(values.size()), 1}, kVIFormatGrayU16);
}

template <typename T>
qel::POKTBuff rowBuffer(std::vector<T>& elements, int channels) {
    // The length below is in bytes, two per element, so T must be a 16-bit type. The element count
    // must be a multiple of `channels`, or the width loses the remainder.
    const auto count = static_cast<int>(elements.size());
    return {.buffHei = 1,
            .buffWid = count / channels,
            .chanNum = channels,
            .buffType = std::is_signed_v<T> ? qel::kBuffInt16 : qel::kBuffUint16,
            .buffLen = 2 * count,
            .buff = elements.data()};
}

template <typename T>
Values dequantised(std::vector<T> elements, float scale, float offset) {
    Values values(elements.size());
    EXPECT_EQ(MonoDep::invQuant(rowImage(values), rowBuffer(elements, 1), scale, offset), 0);
    return values;
}

Values metric(Values values, int shortWidth, float focalLength, float baseline) {
    normalizeDepth(rowImage(values), rowImage(values), 1, shortWidth, focalLength, baseline);
    return values;
}

TEST(MonoDepInput, EachChannelLosesItsMeanAndIsTruncated) {
    uint8_t pixels[] = {0, 0, 0, 100, 128, 200, 255, 255, 255};
    const VImage rgb = packedImage(pixels, {3, 1}, kVIFormatR8G8B8);

    std::vector<int16_t> signedInput(9);
    ASSERT_EQ(MonoDep::fillNetInput(rowBuffer(signedInput, 3), rgb), 0);
    EXPECT_THAT(signedInput,
                ElementsAre(-26286, -25266, -22396, -5032, 2546, 20869, 27912, 30142, 32767));

    // The unsigned form spreads a byte over the full range, 257 per level: 100 gives 25699 rather
    // than 25700 because the fraction is cut off.
    Values unsignedInput(9);
    ASSERT_EQ(MonoDep::fillNetInput(rowBuffer(unsignedInput, 3), rgb), 0);
    EXPECT_THAT(unsignedInput, ElementsAre(0, 0, 0, 25699, 32896, 51399, 65534, 65535, 65534));
}

TEST(MonoDepOutput, IsDequantisedToHundredthsThatSaturate) {
    // The offset is added before scaling: (-3 + 4) * 0.125 is 0.125, or 12.5 hundredths, cut to
    // 12. A negative sum gives 0.
    EXPECT_THAT(dequantised<int16_t>({-9, -3, 1, 32767}, 0.125f, 4), ElementsAre(0, 12, 62, 65535));
    EXPECT_THAT(dequantised<uint16_t>({40000}, 1 / 128.0f, 0), ElementsAre(31250));
    // Zero times infinity is not a number, and has to come out as 0.
    EXPECT_THAT(dequantised<uint16_t>({0, 1}, INFINITY, 0), ElementsAre(0, 65535));
}

TEST(NormalizeDepth, RelativeDepthIsTheExactIntegerStretch) {
    forEachIsa([] {
        for (const auto& [least, most] : {std::pair{0, 65535}, {7, 58}, {1000, 26500}, {8, 9}}) {
            Values values(most - least + 1);
            std::iota(values.begin(), values.end(), least);
            normalizeDepth(rowImage(values), rowImage(values), 0, 0, 0, 0);
            for (int i = 0; i <= most - least; ++i) {
                // The largest product, 65535 * 25500, is about 1.67e9 and still fits an int.
                ASSERT_EQ(values[i], i * 25500 / (most - least)) << least << " + " << i;
            }
        }
    });
}

TEST(NormalizeDepth, AFlatMapKeepsItsValue) {
    LogCapture log;
    Values flat(5, 321), result(5);
    normalizeDepth(rowImage(flat), rowImage(result), 0, 0, 0, 0);
    EXPECT_EQ(result, flat);
    EXPECT_THAT(log.take(), HasSubstr("normalizeDepthAll pixels have the same value!"));
}

TEST(NormalizeDepth, MetricDistancesStayBetweenTheirLimits) {
    // The distance is 200 / value, and the disparity 10 / distance.
    EXPECT_THAT(metric({0, 3, 50, 400, 2000, 60000}, 250, 500, 20),
                ElementsAre(15, 15, 250, 2000, 10000, 10000));
    // Ten times the baseline takes 2000 to 100000, which saturates.
    EXPECT_THAT(metric({50, 2000}, 250, 500, 200), ElementsAre(2500, 65535));
    EXPECT_THAT(metric({50}, 250, 500, -20), ElementsAre(0));
    EXPECT_THAT(metric({0, 50}, 250, 0, 20), ElementsAre(0, 0)) << "no zoom ratio";
    EXPECT_THAT(metric({50}, 0, 500, 20), ElementsAre(15)) << "a frame less than 4 pixels high";
}

}  // namespace
}  // namespace zarn::test
