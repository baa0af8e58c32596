/*
 * Feeds pairs of frames to the motion-estimation ability through Host and checks the single tag it
 * gives, whose value is 1 for movement and 0 for none. The parameterised test runs the sample
 * configuration over motionCases(), while the others vary the zoom, the timestamps, the
 * configuration section or the shape of the frames. Each result is read back from the same host
 * after the run that produced it.
 */
#include <gmock/gmock.h>

#include "abilities/host.h"
#include "support/log_capture.h"
#include "support/motion_cases.h"

namespace zarn::test {
namespace {

using testing::_;
using testing::FieldsAre;
using testing::HasSubstr;

class EstMotionAbilityCase : public testing::TestWithParam<MotionCase> {};

TEST_P(EstMotionAbilityCase, TheSampleConfigurationGivesTheVerdict) {
    Host host;
    ASSERT_EQ(host.run(kZARNEstMotion, MotionRequest(GetParam()).param), 0);
    const auto& data = host.get<ZARNTagData>(kZARNEstMotion);
    EXPECT_TRUE(data.isValid);
    ASSERT_EQ(data.tagNum, 1);
    EXPECT_THAT(data.tags[0], FieldsAre(1, 0, GetParam().hasMoved, 1.0f, _));
}

// The prefix is empty and the row's name becomes the test's suffix, so names must be unique and
// hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(, EstMotionAbilityCase, testing::ValuesIn(motionCases()),
                         [](const auto& row) { return row.param.name; });

TEST(EstMotionAbility, TimeStampsAndZoomReachTheEstimator) {
    Host host(abilityXml("MovOpticalFlow", R"(<BlockWeight horNum="8" verNum="6"/>
                                              <MVThreshold minUIZoom="2" maxUIZoom="4"/>)"),
              {});
    MotionRequest request({.deputy = {.subject = {14, 3}}});
    LogCapture log;
    EXPECT_EQ(host.run(kZARNEstMotion, request.param), 3);
    EXPECT_THAT(log.take(), HasSubstr("algo.process masterParam failed! ret 3"));
    EXPECT_FALSE(host.get<ZARNTagData>(kZARNEstMotion).isValid);

    // Only the zoom changes before this run, so it alone made the one above fail. 2 is the
    // configured minimum and is accepted.
    request.param.uiZoomRatio = 2;
    ASSERT_EQ(host.run(kZARNEstMotion, request.param), 0);
    EXPECT_EQ(host.get<ZARNTagData>(kZARNEstMotion).tags[0].value, 1);

    request.param.deputyFrame.timestamp += 1'000'000'000;  // the same way in a second is slow
    ASSERT_EQ(host.run(kZARNEstMotion, request.param), 0);
    EXPECT_EQ(host.get<ZARNTagData>(kZARNEstMotion).tags[0].value, 0);
}

TEST(EstMotionAbility, ASectionWithoutAGridDoesNotLoad) {
    Host host(abilityXml("MovOpticalFlow"), {});
    LogCapture log;
    EXPECT_EQ(zarnClientPreload(host.client(), kZARNEstMotion), HBXResultConfigError);
    EXPECT_THAT(log.take(), HasSubstr("BlockWeight"));
}

TEST(EstMotionAbility, FramesOfAnyShapeGetAVerdictOrACode) {
    Host host;
    const LogCapture quiet;
    for (const int format : {kVIFormatNV21, kVIFormatGray, kVIFormatR8G8B8}) {
        for (const VSize size : {VSize{1, 1}, {2, 2}, {4, 5000}, {32760, 2}, {333, 77}}) {
            const TestImage master = TestImage(size, format).randomize(1);
            const TestImage deputy = TestImage(size, format).randomize(2);
            const ZARNEstMotionProcParam request{
                .masterFrame = {.srcImg = master.api(), .attentArea = {0, 0, 1, 1}},
                .deputyFrame = {.srcImg = deputy.api(), .timestamp = 1},
                .uiZoomRatio = 1};
            // Either code passes: the sweep asks only that the call returns, from a single pixel
            // to very wide, very tall and odd-sided frames.
            EXPECT_THAT(host.run(kZARNEstMotion, request), testing::AnyOf(0, 3))
                << format << ": " << size.width << " x " << size.height;
        }
    }
}

}  // namespace
}  // namespace zarn::test
