/*
 * Checks the clamping conversion between number types and the splitting of a range into tiles.
 */
#include "base/numeric.h"

#include <cmath>

#include <gmock/gmock.h>

#include "base/parallel_for.h"

namespace zarn::test {
namespace {

TEST(Saturate, TruncatesClampsAndTakesNanAsZero) {
    EXPECT_EQ(saturate<uint8_t>(127.9f), 127);
    EXPECT_EQ(saturate<uint8_t>(-3.0f), 0);
    EXPECT_EQ(saturate<uint16_t>(INFINITY), 65535);
    EXPECT_EQ(saturate<int8_t>(NAN), 0);
    EXPECT_EQ(saturate<int>(-2.9f), -2);
    // 2^31 is the float next to INT32_MAX, which no float can hold exactly; a limit compared in
    // float must therefore treat equality as too large.
    EXPECT_EQ(saturate<int>(2147483648.0f), INT32_MAX);
    EXPECT_EQ(saturate<int>(-INFINITY), INT32_MIN);
    EXPECT_EQ(saturate<int>(NAN), 0);
    EXPECT_EQ(saturate<uint32_t>(5e9f), UINT32_MAX);
    EXPECT_EQ(saturate<int>(int64_t{1} << 40), INT32_MAX);
    EXPECT_EQ(saturate<uint8_t>(-1), 0);
}

TEST(ParallelFor, RunsTheTilesInOrderOnThreadZero) {
    // The plain vector has no lock and keeps the order of calls, which works because the tiles run
    // one after another.
    std::vector<std::array<size_t, 3>> calls;
    const auto record = [&](size_t thread, size_t start, size_t count) {
        calls.push_back({thread, start, count});
    };
    // An empty range makes no call; 35 in steps of 16 gives 16, 16 and a rest of 3.
    parallelFor(0, 16, record);
    parallelFor(35, 16, record);
    EXPECT_EQ(calls, (decltype(calls){{0, 0, 16}, {0, 16, 16}, {0, 32, 3}}));
}

}  // namespace
}  // namespace zarn::test
