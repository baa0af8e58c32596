/*
 * Checks the matrix product on the built-in tables bit for bit, and the size check applied to a
 * table's bytes.
 */
#include "algo/spe/projection.h"

#include <cmath>

#include <gmock/gmock.h>

#include "support/log_capture.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

TEST(Projection, EachRowIsAChainOfFusedStepsInColumnOrder) {
    const WeightData weights = getWeightData(), x = getOffsetData();
    ASSERT_TRUE(weights.data && x.data);
    std::vector<float> start(weights.rows), expected;
    for (int r = 0; r < weights.rows; ++r) {
        // Starting from values other than zero shows that the products are added to what sums
        // already holds.
        float sum = start[r] = r / 7.0f;
        for (int j = 0; j < weights.cols; ++j) {
            // A fused step rounds once, so a separate multiply and add, or another order of
            // columns, could change the last bits and break the exact comparison.
            sum = std::fma(x.data[j], weights.data[r * weights.cols + j], sum);
        }
        expected.push_back(sum);
    }
    forEachIsa([&] {
        std::vector<float> sums = start;
        ZARN_SIMD(project)(weights, x.data, sums.data());
        EXPECT_EQ(sums, expected);
    });
}

TEST(Projection, ATableOfAnotherSizeIsRefused) {
    // Two by three floats take 24 bytes; both 23 and 28 must be refused, so a longer table is not
    // simply cut.
    alignas(float) const uint8_t file[28] = {};
    LogCapture log;
    EXPECT_TRUE(tableOf("T", {file, 24}, 2, 3).data);
    EXPECT_FALSE(tableOf("T", {file, 23}, 2, 3).data);
    EXPECT_FALSE(tableOf("T", file, 2, 3).data);
    EXPECT_THAT(log.take(), testing::HasSubstr("table T has 28 bytes, needs 2 x 3 floats"));
}

}  // namespace
}  // namespace zarn::test
