/*
 * Runs the scene ability, which yields tags, a class map and a depth map from one network call,
 * and checks all three. The test network takes depth from the picture's red and the class scores
 * from its three colours, so single pixels decide the expected values, while the tag logits are
 * constants. Further tests cover the bundled model on the demo scene, models that do not fit, and
 * a failed call followed by a good one.
 */
#include <gmock/gmock.h>

#include "abilities/host.h"
#include "support/log_capture.h"

namespace zarn::test {
namespace {

using namespace models;
using testing::ElementsAre;
using testing::HasSubstr;

const std::string kSection = abilityXml("CbnSPEBase", R"(
    <ClsThresholds><Item id="0" threshold="0.5"/><Item id="1" threshold="0.7"/></ClsThresholds>)");

/// Depth is the picture's red and the class scores are its colours; the tag logits are 0 and 1.
TestModel colourModel(Encoding pixels, Encoding logits, int tagNum = 2) {
    Graph graph;
    const Tensor rgb = graph.input("in", {20, 36, 3}, pixels);
    graph.output("depth", channels(rgb, 0), pixels);
    Values values(tagNum, 1);
    // A logit of 0 is a score of 0.5 and a logit of 1 is about 0.731. Against the thresholds 0.5
    // and 0.7 of kSection the first tag stays off and the second is set.
    values[0] = 0;
    graph.constantOutput("tags", Shape::flat(tagNum), values, logits);
    graph.output("classes", rgb, pixels);
    return {"spe_base", graph};
}

TEST(SpeBase, FloatAndByteBuffersGiveTheSameThreeResults) {
    const TestImage frame({36, 20}, kVIFormatB8G8R8, 4);
    // The bytes are blue, green, red. This pixel has red 128 and green 200, so its depth is 128
    // and its class 1, the index of the largest score. The next has red and blue both at 255, and
    // the tie goes to the lower index, 0. The third has only blue, which gives class 2 and depth
    // 0.
    rowsOf<Pixel3>(frame)[2][30] = {9, 200, 128};
    rowsOf<Pixel3>(frame)[19][1] = {255, 0, 255};
    rowsOf<Pixel3>(frame)[17][5] = {7, 0, 0};

    // With a scale of 0.5 and a zero point of 100, the logits 0 and 1 are stored as 100 and 102.
    // Both are exact, so the byte model must reach the same scores as the float model.
    for (const TestModel& model : {colourModel(f32(), f32()), colourModel(u8(), u8(0.5f, 100))}) {
        Host host(kSection, {model});
        // The request says 90 degrees, yet the results are expected at the pixels' own places in
        // the frame. Network and frame are both 36 by 20, so single pixels survive unscaled.
        ASSERT_EQ(host.run(kZARNCbnSPEBase, requestFor(frame.api(), 90)), 0);

        const auto& tags = host.get<ZARNTagData>(kZARNCbnSPEBase);
        ASSERT_EQ(tags.tagNum, 2);
        EXPECT_EQ(tags.tags[0].score, 0.5f);
        EXPECT_EQ(tags.tags[0].value, 0) << "a score equal to its threshold is not above it";
        EXPECT_NEAR(tags.tags[1].score, 0.731f, 1e-3);
        EXPECT_EQ(tags.tags[1].value, 1);
        EXPECT_EQ(tags.tags[1].type, 1);

        const auto& seg = host.get<ZARNSegData>(kZARNKeySceneClassMap);
        const auto& dep = host.get<ZARNDepData>(kZARNKeySceneDepth);
        EXPECT_TRUE(tags.isValid && seg.isValid && dep.isValid);
        const Rows<uint8_t> classes = rowsOf(seg.mask), depth = rowsOf(dep.depth);
        EXPECT_THAT((std::array{classes[2][30], classes[19][1], classes[17][5], classes[0][0]}),
                    ElementsAre(1, 0, 2, 0));
        EXPECT_THAT((std::array{depth[2][30], depth[19][1], depth[17][5]}),
                    ElementsAre(128, 255, 0));
    }
}

TEST(SpeBase, TheBundledModelFollowsTheScene) {
    const DumpDir dumps;
    Host host;
    ASSERT_EQ(host.run(kZARNCbnSPEBase, requestFor(sceneFrame())), 0);

    const ZARNTag* tags = host.get<ZARNTagData>(kZARNCbnSPEBase).tags;
    EXPECT_THAT((std::array{tags[0].value, tags[1].value, tags[2].value, tags[3].value}),
                ElementsAre(1, 1, 1, 0));

    const VSize size{1280, 720};
    const VRect sky{0, 0, 100, 100};
    const VImageF& classes = host.get<ZARNSegData>(kZARNKeySceneClassMap).mask;
    EXPECT_EQ(valueAt(classes, size, sky), 1);
    EXPECT_EQ(valueAt(classes, size, scene().face()), 3);
    EXPECT_EQ(valueAt(classes, size, scene().ball()), 6);
    const VImageF& depth = host.get<ZARNDepData>(kZARNKeySceneDepth).depth;
    EXPECT_EQ(valueAt(depth, size, sky), 0);
    EXPECT_GT(valueAt(depth, size, scene().person()), valueAt(depth, size, scene().ball()));

    EXPECT_THAT(dumps.files(), ElementsAre("test_spebase_depth_Mask_256x256.gray",
                                           "test_spebase_netIn_Img_512x512.r8g8b8",
                                           "test_spebase_seg_Mask_256x256.gray"));
}

// The counts 37 and 257 are each one above what is allowed. The class map holds one byte per
// pixel, and 256 classes, numbered 0 to 255, just fill it.
TEST(SpeBase, AModelThatDoesNotFitIsRefusedWithTheMismatch) {
    const auto withClasses = [](int inputChannels, int classNum) {
        Graph graph;
        graph.input("in", {8, 8, inputChannels});
        graph.constantOutput("depth", {8, 8, 1}, {0});
        graph.constantOutput("tags", Shape::flat(2), {0});
        // A classNum of 0 leaves out the third output altogether, for the case that reports it as
        // needed.
        if (classNum > 0) {
            graph.constantOutput("classes", {2, 2, classNum}, {0});
        }
        return TestModel{"spe_base", graph};
    };
    const std::pair<TestModel, const char*> cases[] = {
        {colourModel(f32(), f32(), 37), "output 1 has channel count 37, needs 1 to 36"},
        {colourModel(u16(), f32()), "input 0 is of type uint16, needs int8 or uint8 or float32"},
        {withClasses(3, 257), "output 2 has channel count 257, needs 1 to 256"},
        {withClasses(1, 4), "input 0 has channel count 1, needs 3"},
        {withClasses(3, 0), "output 2 is needed"}};
    for (const auto& [model, reason] : cases) {
        LogCapture log;
        Host host(kSection, {model});
        EXPECT_EQ(host.run(kZARNCbnSPEBase, requestFor(TestImage({8, 8}, kVIFormatNV21).api())), 3);
        EXPECT_THAT(log.take(), HasSubstr(std::string("model spe_base does not fit: ") + reason));
    }
}

// The grey frame fails with 4 before there is a result, so the tags must not be marked valid. The
// same host then has to accept an NV12 frame, which shows that the failure leaves nothing behind
// that blocks later calls.
TEST(SpeBase, AFormatWithoutConversionFailsAndTheNextCallWorks) {
    LogCapture log;
    Host host(kSection, {colourModel(f32(), f32())});
    EXPECT_EQ(host.run(kZARNCbnSPEBase, requestFor(TestImage({8, 8}, kVIFormatGray).api())), 4);
    EXPECT_THAT(log.take(), HasSubstr("prev failed! ret 4"));
    EXPECT_FALSE(host.get<ZARNTagData>(kZARNCbnSPEBase).isValid);
    EXPECT_EQ(host.run(kZARNCbnSPEBase, requestFor(TestImage({8, 8}, kVIFormatNV12).api())), 0);
}

}  // namespace
}  // namespace zarn::test
