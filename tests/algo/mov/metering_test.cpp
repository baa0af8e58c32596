/*
 * Checks how a motion map becomes a motion level, one step at a time: regional values, their
 * total, global motion, scaling by frame time, prediction and grading. The fixture holds the
 * configuration, the regions, the body mask and one result that the steps read and update in turn,
 * so within a test the order of the calls matters.
 */
#include <gmock/gmock.h>

#include "algo/mov/frame_motion.h"
#include "algo/mov/local_motion.h"
#include "algo/mov/motion_level.h"
#include "algo/mov/motion_predictor.h"
#include "image/draw.h"
#include "support/log_capture.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::FieldsAre;
using testing::HasSubstr;

class MotionMetering : public testing::Test {
protected:
    void setGrid(int horNum, int verNum, float motion = 0) {
        // result.localMV keeps a bare pointer into regions, so a grid of another size has to be
        // set through here. Resizing regions alone could leave that pointer dangling.
        regions = std::vector<MotionVector>(horNum * verNum, {motion});
        bodyMask.assign(regions.size(), 0);
        result.localMV = {horNum, verNum, regions.data()};
    }

    std::vector<float> localMotions(const VImage& map, const Attention& attention) {
        EXPECT_EQ(getLocalMv(cfg, map, attention, result.localMV, bodyMask), 0);
        std::vector<float> motions(regions.size());
        std::ranges::transform(regions, motions.begin(), &MotionVector::magnitude);
        return motions;
    }

    float total() {
        EXPECT_EQ(getTotalMv(cfg, result), 0);
        return result.currentMotionMagnitude;
    }

    const MotionResult& graded(int objNum = 0, float zoom = 1) {
        EXPECT_EQ(getMotionLevel(cfg, bodyMask, objNum, zoom, result), 0);
        return result;
    }

    MovConfig cfg{.mvThresholdNum = 3, .hasObjMVThresholdNum = 3};
    std::vector<MotionVector> regions;
    std::vector<uint8_t> bodyMask;
    MotionResult result;
};

TEST(MotionAttention, AnAreaCountsOnlyInsideTheFrame) {
    const auto objNum = [](const int32_t(&area)[4]) {
        return AttentionList::of(area, {40, 30}).objNum;
    };
    EXPECT_EQ(objNum({0, 0, 40, 30}), 1);
    // Past the left, right and bottom edge in turn, then an area without width, then one whose
    // height overflows 32 bits.
    EXPECT_EQ(objNum({-1, 0, 40, 30}) + objNum({0, 0, 41, 30}) + objNum({0, 0, 40, 31}) +
                  objNum({5, 0, 5, 30}) + objNum({0, INT32_MIN, 9, INT32_MAX}),
              0);
}

TEST_F(MotionMetering, RegionMeansGetTheirGainSteps) {
    const float means[] = {1, 2, 4, 5, 7, 13, 16};
    const TestImage map({7 * 70 + 3, 2}, kVIFormatGrayFLOAT, 4);
    fillRows(rowsOf<float>(map), 1000);  // stays in the columns that belong to no region
    for (int i = 0; i < 7; ++i) {
        // Row 0 holds twice the mean and row 1 zeros, so a region averages to means[i]. Means of
        // 2, 5 and 13 come back multiplied by 2, 1.5 and 1.2; the others are unchanged.
        fillBox(rowsOf<float>(map), {70 * i, 0, 70 * i + 70, 1}, 2 * means[i]);
        fillBox(rowsOf<float>(map), {70 * i, 1, 70 * i + 70, 2}, 0.0f);
    }
    setGrid(7, 1);
    bodyMask[3] = 1;
    forEachIsa([&] {
        EXPECT_THAT(localMotions(map, {map.size()}), ElementsAre(1, 4, 4, 7.5f, 7, 15.6f, 16));
    });
    EXPECT_THAT(bodyMask, Each(0));
}

TEST_F(MotionMetering, OnlyBodiesCountAndTheirOverlapOnce) {
    const TestImage map({80, 10}, kVIFormatGrayFLOAT);
    fillRows(rowsOf<float>(map), 2);
    setGrid(8, 1);
    // Grown by a region and halved, they cover the columns 15 to 40 and 32 to 56.
    const VSize frame{160, 20};
    const AttentionList current = AttentionList::of({50, 8, 60, 9}, frame);
    const AttentionList previous = AttentionList::of({84, 8, 92, 9}, frame);

    // The map is 2 throughout and means are tripled here. Region 1 is half covered: mean 1, result
    // 3, no mark. Region 5 has 6 of 10 columns: mean 1.2, result 3.6, marked. Region 3 lies partly
    // in both bodies and still gives 6.
    EXPECT_THAT(localMotions(map, {frame, current, previous}),
                ElementsAre(0, 3, 6, 6, 6, 3.6f, 0, 0));
    EXPECT_THAT(bodyMask, ElementsAre(0, 0, 1, 1, 1, 1, 0, 0));
    EXPECT_THAT(localMotions(map, {frame, {}, previous}),
                ElementsAre(0, 0, 0, 4.8f, 6, 3.6f, 0, 0));
    // With kNoTarget the bodies no longer restrict anything: whole regions count, and their mean
    // of 2 gets the ordinary gain of 2.
    EXPECT_THAT(localMotions(map, {frame, {.targetId = AttentionList::kNoTarget}, previous}),
                Each(4));
}

TEST_F(MotionMetering, ThePercentileNeedsMoreThanNineTenths) {
    const TestImage map({30, 2}, kVIFormatGrayFLOAT, 4);
    fillRows(rowsOf<float>(map), 2.9f);
    fillBox(rowsOf<float>(map), {9, 1, 12, 2}, 7.5f);  // one pixel of 20, then two
    fillBox(rowsOf<float>(map), {20, 0, 30, 2}, 1e20f);
    setGrid(3, 1);
    cfg.localMvMethod = 1;
    // In region 0 the low value holds 19 of 20 pixels, which is enough. In region 1 it holds 18,
    // exactly nine tenths, so 7.5 decides. Fractions are dropped, and 1e20 ends up at 31.
    EXPECT_THAT(localMotions(map, {}), ElementsAre(2, 7, 31));
}

TEST_F(MotionMetering, TheTotalIsAMeanOrAPercentileOfTheRegions) {
    setGrid(12, 12, 10);
    // The sum covers the 10 by 10 interior, but the divisor is all 144 regions.
    EXPECT_FLOAT_EQ(total(), 10 * 100 / 144.0f);

    cfg.totalMvMethod = 1;
    // This leaves 96 of 100 interior regions at 10, which keeps the percentile there. Raising
    // region 17 as well leaves 95, which is too few.
    std::fill_n(&regions[12], 5, MotionVector{20});  // four of them are interior
    EXPECT_EQ(total(), 10);
    regions[17].magnitude = 20;
    EXPECT_EQ(total(), 20);

    setGrid(2, 1, 8);
    EXPECT_EQ(total(), 0);
    cfg.totalMvMethod = 0;
    EXPECT_EQ(total(), 0);
    regions[1].magnitude = 4;
    cfg.weightData = {100, 300};
    // (8 * 100 + 4 * 300) / 400 = 5. With weights the edge regions count too, and weights that sum
    // to zero give 0 instead of a division by zero.
    EXPECT_FLOAT_EQ(total(), 5);
    cfg.weightData = {0, 0};
    EXPECT_EQ(total(), 0);
}

TEST_F(MotionMetering, GlobalMotionIsTheMeanOverRegionCentresPerFrameInterval) {
    setGrid(2, 1, 3);
    result.currentMotionMagnitude = 5;
    // The centres at x = 25 and 75 move by 2.5 and 7.5.
    homograpgyMotion({1.1, 0, 0, 0, 1, 0, 9, 9, 1}, {101, 40}, 2, result);
    // The mean shift (2.5 + 7.5) / 2 = 5 is multiplied by the argument 2. The nines in the last
    // row would alter this if a perspective division took place.
    EXPECT_FLOAT_EQ(result.globalMV[0], 10);

    getNormMvByFrameTime(-1, result);
    getNormMvByFrameTime(16'666'667, result);
    EXPECT_FLOAT_EQ(result.globalMV[0], 20);
    EXPECT_FLOAT_EQ(result.currentMotionMagnitude, 10);
    EXPECT_FLOAT_EQ(regions[1].magnitude, 6);
}

TEST_F(MotionMetering, TheKalmanFilterTrustsTheFirstValueAndThenSmooths) {
    MotionPredictor predictor;
    const auto predict = [&](float motion) {
        result.currentMotionMagnitude = motion;
        EXPECT_EQ(predictor.predictMotion(cfg, result), 0);
        return result.predictMotionMagnitude;
    };
    // The predictor keeps state between calls. The first estimate takes 99.5% of the input; the
    // second, fed 0, still keeps 4.5331 / 9.9503, about 46% of the first.
    EXPECT_NEAR(predict(10), 9.9503, 1e-4);
    EXPECT_NEAR(predict(0), 4.5331, 1e-3);
    cfg.predictMethod = 0;
    EXPECT_EQ(predict(7), 7);
}

TEST_F(MotionMetering, UnknownMethodsAreRefused) {
    setGrid(1, 1, 5);
    result.currentMotionMagnitude = result.predictMotionMagnitude = 5;
    cfg.localMvMethod = cfg.totalMvMethod = cfg.predictMethod = 2;
    EXPECT_EQ(getLocalMv(cfg, {}, {}, result.localMV, bodyMask), 4);
    EXPECT_EQ(getTotalMv(cfg, result), 4);
    EXPECT_EQ(MotionPredictor().predictMotion(cfg, result), 4);
    // All three were 5 before the calls, so the sum shows that a refusal also clears the output.
    EXPECT_EQ(regions[0].magnitude + result.currentMotionMagnitude + result.predictMotionMagnitude,
              0);
}

TEST_F(MotionMetering, LevelsAreStrictAndTheHighestDecides) {
    setGrid(6, 3);
    std::fill_n(&regions[0], 6, MotionVector{99});  // the edge does not count
    std::fill_n(&regions[7], 3, MotionVector{26});
    EXPECT_EQ(graded().localMVLevel, 2);
    EXPECT_EQ(result.levelResult, 2);
    cfg.weightData.assign(18, 20);
    EXPECT_EQ(graded().localMVLevel, 1);

    // Region 0 has the larger value, 99, but lies on the edge, so maxBody comes from region 8.
    bodyMask[0] = bodyMask[8] = 1;
    result.currentMotionMagnitude = 2;
    result.globalMV[0] = 600.5f;
    EXPECT_EQ(graded().maxBody, 26);
    EXPECT_THAT(
        std::tie(result.bodyMVLevel, result.totalMVLevel, result.globalMVLevel, result.levelResult),
        FieldsAre(2, 2, 4, 4));
}

TEST_F(MotionMetering, TheZoomAndTheAttentionPickTheThresholds) {
    setGrid(1, 1);
    result.currentMotionMagnitude = 0.5f;
    cfg.mvThreshold[1].current[0] = 0.1f;
    cfg.hasObjMVThreshold[1].current[2] = 0.1f;
    // The second set of thresholds starts at a zoom of exactly 2. Exceeding current[0] gives level
    // 1 and exceeding current[2] gives level 3, the latter in the set used when an object is
    // present.
    EXPECT_EQ(graded(0, 1.99f).levelResult, 0);
    EXPECT_EQ(graded(0, 2).levelResult, 1);
    EXPECT_EQ(graded(1, 2).levelResult, 3);
    for (const float zoom : {0.99f, 999.0f}) {
        EXPECT_EQ(getMotionLevel(cfg, bodyMask, 0, zoom, result), 3);
        EXPECT_EQ(result.levelResult, 3);
    }
}

TEST_F(MotionMetering, ALogLineShowsNothingPastItsRow) {
    setGrid(2, 2, 7);
    LogCapture log(4);
    logResult(result, {});
    EXPECT_THAT(log.take(), testing::AllOf(HasSubstr("localMV[ 0] 7.000 7.000 0.000 0.000"),
                                           HasSubstr("localMV[ 1] 7.000 7.000 0.000 0.000")));
}

}  // namespace
}  // namespace zarn::test
