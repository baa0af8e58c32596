/*
 * Runs pairs of frames through the whole motion estimator and checks the verdict it writes into a
 * tag, together with the measurements it leaves in its result. The estimator has to be loaded with
 * init before it is asked, and it keeps a pointer to its configuration, so a change of settings
 * goes through deinit, assignment and init. It also carries a prediction from call to call. Tests
 * that need a clean history therefore reload it or build their own.
 */
#include "algo/mov/est_motion.h"

#include <malloc.h>

#include <thread>

#include <gmock/gmock.h>

#include "support/log_capture.h"
#include "support/motion_cases.h"
#include "support/temp_dir.h"

namespace zarn::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

MovConfig gridConfig(int horNum = 12, int verNum = 12) {
    return {.isValid = 1,
            .horRegionNum = horNum,
            .verRegionNum = verNum,
            .mvThresholdNum = 3,
            .hasObjMVThresholdNum = 3};
}

MovFrame frameOf(const ZARNMotionFrame& frame) {
    MovFrame copy{frame.srcImg, frame.timestamp};
    std::ranges::copy(frame.attentArea, copy.attentArea);
    return copy;
}

/// The tag's value, or minus the code of a failure.
int ask(EstMotion& estimator, const ZARNEstMotionProcParam& request) {
    // The verdict is read from the first of two tags. The data must be marked valid exactly when
    // the call succeeds, which is checked here for each test that asks.
    ZARNTag tags[2] = {};
    ZARNTagData data{.tagNum = 2, .tags = tags};
    MovProcParam param{.master = frameOf(request.masterFrame),
                       .deputy = frameOf(request.deputyFrame),
                       .uiZoomRatio = request.uiZoomRatio,
                       .tagData = &data};
    const int code = estimator.process(param);
    EXPECT_EQ(data.isValid, code == 0);
    // Negating the code keeps a failure apart from the verdicts 0 and 1.
    return code == 0 ? tags[0].value : -code;
}

MotionRequest smallRequest(const Shot& deputy, int format = kVIFormatGray) {
    return MotionRequest({.deputy = deputy, .format = format, .size = {640, 480}});
}

// The subject moves between the two shots while the camera stays put; the tests expect the verdict
// 1 for it.
const Shot kWalk{.subject = {14, 3}, .noiseSeed = 2};

class EstMotionCase : public testing::TestWithParam<MotionCase> {};

TEST_P(EstMotionCase, GivesTheVerdict) {
    const MovConfig cfg = gridConfig();
    // A new estimator for each case, so no prediction from one case can sway the next.
    EstMotion estimator(&cfg);
    ASSERT_EQ(estimator.init(), 0);
    EXPECT_EQ(ask(estimator, MotionRequest(GetParam()).param), GetParam().hasMoved);
}

INSTANTIATE_TEST_SUITE_P(, EstMotionCase, testing::ValuesIn(motionCases()),
                         [](const auto& row) { return row.param.name; });

class EstMotionTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(estimator.init(), 0); }

    void reloadWith(const MovConfig& other) {
        // Unload before the assignment: the estimator points at cfg, which must not change under a
        // loaded one.
        estimator.deinit();
        cfg = other;
        ASSERT_EQ(estimator.init(), 0);
    }

    // Declared before the estimator, which is given its address.
    MovConfig cfg = gridConfig();
    EstMotion estimator{&cfg};
    // Bound once; it shows the values of whichever call came last.
    const MotionResult& result = estimator.result();
};

TEST_F(EstMotionTest, MeasuresTheCameraPerThirtiethOfASecondAtAnyScale) {
    // A shift of (-12, 5) has a length of 13, since 144 + 25 = 169.
    MotionRequest request = smallRequest({.shift = {-12, 5}, .noiseSeed = 2});
    int64_t& start = request.param.masterFrame.timestamp;
    int64_t& end = request.param.deputyFrame.timestamp;
    const struct {
        int64_t start, end;
        // Stamps are in nanoseconds. 33'333'333 is a thirtieth of a second and leaves 13 as it is;
        // twice the time halves it to 6.5. With equal or reversed stamps the shift stays unscaled.
        // The span from INT64_MIN to INT64_MAX does not fit a signed 64-bit integer, yet has to
        // count as a very long time.
        float globalMV;
    } kStamps[] = {{0, 33'333'333, 13},
                   {0, 66'666'666, 6.5f},
                   {7, 7, 13},
                   {INT64_MIN, INT64_MAX, 0},
                   {INT64_MAX, INT64_MIN, 13}};
    for (const auto& stamps : kStamps) {
        start = stamps.start;
        end = stamps.end;
        EXPECT_EQ(ask(estimator, request.param), 0);
        EXPECT_NEAR(result.globalMV[0], stamps.globalMV, 0.3) << start << " to " << end;
    }
    // Whichever stage works on a halved image, the motion is still reported in pixels of the full
    // frame; the tolerance is wider because a halved image is coarser.
    for (int32_t MovConfig::*divisor :
         {&MovConfig::downscale, &MovConfig::downscaleLK, &MovConfig::downscaleBF}) {
        MovConfig halved = gridConfig();
        halved.*divisor = 2;
        reloadWith(halved);
        EXPECT_EQ(ask(estimator, request.param), 0);
        EXPECT_NEAR(result.globalMV[0], 13, 0.5);
    }
}

TEST_F(EstMotionTest, AFailureWritesNoTagAndTheNextCallWorks) {
    const MotionRequest good = smallRequest(kWalk);
    const TestImage flat({640, 480}, kVIFormatGray);
    const TestImage rgba({64, 48}, kVIFormatR8G8B8A8);
    LogCapture log;
    const auto expectFailure = [&](auto spoil, int code, const char* reason) {
        // Each failure spoils a copy, so the good request can be asked again right after it, to
        // show that nothing of the failure lingers.
        ZARNEstMotionProcParam request = good.param;
        spoil(request);
        EXPECT_EQ(ask(estimator, request), -code);
        EXPECT_THAT(log.take(), HasSubstr(reason));
        EXPECT_EQ(ask(estimator, good.param), 1);
    };
    // A flat image has no corners to track.
    expectFailure([&](auto& r) { r.masterFrame.srcImg = flat.api(); }, 3, "mPreFeature.size is 0!");
    expectFailure([&](auto& r) { r.masterFrame.srcImg = rgba.api(); }, 4, "unsuppoted image!");
    expectFailure([&](auto& r) { r.deputyFrame.srcImg = rgba.api(); }, 4, "aligning failed! ret 4");
    // Comparisons with NaN are false, so no range of zoom ratios can match.
    expectFailure([](auto& r) { r.uiZoomRatio = NAN; }, 3, "no mvThreshold found!");

    estimator.deinit();
    EXPECT_EQ(ask(estimator, good.param), -HBXResultNotReady);
}

TEST_F(EstMotionTest, ThePredictionCarriesOverUntilTheNextLoad) {
    const MotionRequest moving = smallRequest(kWalk);
    const MotionRequest still = smallRequest({});
    ask(estimator, moving.param);
    const float moved = result.currentMotionMagnitude;
    ask(estimator, still.param);
    // The frames stand still now, so what is predicted here comes from the call before.
    EXPECT_GT(result.predictMotionMagnitude, moved / 3);

    reloadWith(gridConfig());
    ask(estimator, still.param);
    EXPECT_EQ(result.predictMotionMagnitude, 0);
}

TEST(EstMotionLoad, NeedsAGrid) {
    const MovConfig cfg = gridConfig(0, 0);
    LogCapture log;
    // The grid is checked on loading, before any frame is seen.
    EXPECT_EQ(EstMotion(&cfg).init(), HBXResultConfigError);
    EXPECT_THAT(log.take(), HasSubstr("BlockWeight"));
}

TEST_F(EstMotionTest, ServesTheSmallestAndTheLargestGrid) {
    const MotionRequest request = smallRequest(kWalk);
    // In a frame of 640 x 480 each region is then only 6.4 x 4.8 pixels.
    reloadWith(gridConfig(100, 100));
    EXPECT_EQ(ask(estimator, request.param), 1);
    reloadWith(gridConfig(1, 1));  // has no interior
    // The same walk gives 0 here, as there are no inner regions to vote.
    EXPECT_EQ(ask(estimator, request.param), 0);
}

TEST_F(EstMotionTest, DumpsAPictureOfAllButGrayFrames) {
    // The master is the larger frame, so its attention area lies partly outside the picture.
    MotionRequest request = smallRequest(kWalk, kVIFormatNV21);
    const TestImage small = photograph(kWalk, {320, 240}, kVIFormatNV21);
    request.param.deputyFrame.srcImg = small.api();
    // Edges in the order left, top, right, bottom, in pixels of the larger master.
    std::ranges::copy(std::array{100, 70, 640, 480}, request.param.masterFrame.attentArea);
    const DumpDir dumps;

    LogCapture log;
    // A gray frame cannot be drawn, but the failed dump is only logged and the verdict stands. It
    // leaves no file either, so the single one below belongs to the second call.
    EXPECT_EQ(ask(estimator, smallRequest(kWalk).param), 1);
    EXPECT_THAT(log.take(), HasSubstr("calcHeatMap failed! ret 4"));
    EXPECT_EQ(ask(estimator, request.param), 1);

    ASSERT_THAT(dumps.files(), ElementsAre(HasSubstr("motion_result_320x240")));
    const std::string picture = dumps.read(dumps.files()[0]);
    // The last pixel of row 70 in the 320 pixels wide picture, three bytes each: the top line of
    // the area runs up to the clipped right border. The length is given because the text contains
    // a zero byte.
    EXPECT_EQ(picture.substr(3 * (70 * 320 + 319), 3), std::string("\xFF\xFF\0", 3));
}

TEST_F(EstMotionTest, HoldsLessThan16MegabytesAndNoMoreWithEachCall) {
    const auto heapInUse = [] {
        const auto heap = mallinfo2();
        // Adds the bytes in ordinary blocks to those mapped directly, where large buffers may end
        // up. Signed, so that a difference can be negative.
        return static_cast<int64_t>(heap.uordblks + heap.hblkhd);
    };
    // Made before the first measurement, so its images do not count as memory of the estimator.
    const MotionRequest request = smallRequest(kWalk);
    estimator.deinit();
    const int64_t unloaded = heapInUse();
    estimator.init();
    // Asked once before measuring, so that buffers allocated by the first call count as loaded and
    // not as growth.
    ask(estimator, request.param);
    const int64_t loaded = heapInUse();
    if (loaded == unloaded) {
        GTEST_SKIP() << "a sanitizer has replaced the heap";
    }
    EXPECT_LT(loaded - unloaded, 16'000'000);

    constexpr int kHeapCache = 16'384;  // small freed blocks still count as used
    for (int call = 0; call < 5; ++call) {
        ask(estimator, request.param);
    }
    EXPECT_LT(heapInUse() - loaded, kHeapCache);
    estimator.deinit();
    EXPECT_LT(heapInUse() - unloaded, kHeapCache);
}

TEST_F(EstMotionTest, ThreadsTakeTurns) {
    const auto keepAsking = [&](const MotionRequest& request, int verdict) {
        for (int call = 0; call < 3; ++call) {
            EXPECT_EQ(ask(estimator, request.param), verdict);
        }
    };
    // Each thread holds its own copy of its request. The verdicts differ, so frames or results
    // mixed up between calls would show. Both threads are joined when the test body ends, before
    // the fixture goes.
    const std::jthread first(keepAsking, smallRequest(kWalk), 1);
    const std::jthread second(keepAsking, smallRequest({}), 0);
}

}  // namespace
}  // namespace zarn::test
