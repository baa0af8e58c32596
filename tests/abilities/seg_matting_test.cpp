/*
 * Runs the matting ability through a host and checks the mask it returns, its status code and the
 * reason it logs. The small test network copies one channel of its four-channel input to the
 * output, so the mask shows what the ability put there: channels 0 to 2 carry the frame's colours
 * and channel 3 the cut-out segment. The last test takes its segments from the class map that
 * another ability has left in the same host.
 */
#include <gmock/gmock.h>

#include "abilities/host.h"
#include "support/log_capture.h"

namespace zarn::test {
namespace {

using namespace models;
using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;

const std::string kSection = abilityXml("SegMatting");

/// The matte is one channel of the input.
TestModel channelModel(int channel, int inputChannels = 4, Encoding out = u8()) {
    Graph graph;
    graph.output("matte", channels(graph.input("in", {2, 4, inputChannels}, u8()), channel), out);
    return {"spe_mat", graph};
}

int runMatting(Host& host, const VImageF& frame, const VImageF& segments, int type) {
    auto request = requestFor<ZARNSegMattingProcParam>(frame);
    request.segImg = segments;
    request.segImgType = type;
    return host.run(kZARNSegMatting, request);
}

const ZARNSegData& resultOf(const Host& host) {
    return host.get<ZARNSegData>(kZARNSegMatting);
}

// Type 1 picks the bytes equal to 1, while type 3 picks those of 126 and leaves the byte 3 alone.
// Picked bytes become 255 at the full width of 8, and then each pair shrinks to one pixel: the
// last pair, 1 and 3, turns into 255 and 0 and averages to 128. Shrinking first would average the
// pair 0 and 2 to 1 and select it by mistake.
TEST(SegMatting, TheSegmentIsCutOutAtItsOwnSizeAndThenResized) {
    Host host(kSection, {channelModel(3)});
    const TestImage frame({20, 10}, kVIFormatNV21);
    for (const int format : {kVIFormatGray, kVIFormatNV12}) {
        const TestImage segments({8, 2}, format, 3);
        std::ranges::copy(std::array{1, 1, 126, 126, 0, 2, 1, 3}, rowsOf(segments).row(1));

        ASSERT_EQ(runMatting(host, frame.api(), segments.api(), 1), 0);
        EXPECT_THAT(rowsOf(resultOf(host).mask)[1], ElementsAre(255, 0, 0, 128));
        ASSERT_EQ(runMatting(host, frame.api(), segments.api(), 3), 0);
        EXPECT_THAT(rowsOf(resultOf(host).mask)[1], ElementsAre(0, 255, 0, 0));
        EXPECT_TRUE(resultOf(host).isValid);
        EXPECT_EQ(resultOf(host).segType, 3u);
    }
}

TEST(SegMatting, TheColoursComeFirstAndEveryStageIsDumped) {
    const DumpDir dumps;
    Host host(kSection, {channelModel(0)});
    const TestImage frame({20, 10}, kVIFormatB8G8R8);
    // The bytes are blue, green and red, so finding 90 in channel 0 shows that the network gets
    // red first.
    fillRows(rowsOf<Pixel3>(frame), {1, 2, 90});
    ASSERT_EQ(runMatting(host, frame.api(), TestImage({3, 3}, kVIFormatGray).api(), 1), 0);
    EXPECT_THAT(rowsOf(resultOf(host).mask)[0], Each(90));
    EXPECT_THAT(
        dumps.files(),
        ElementsAre("test_matInput_netRgbF_4x2.r8g8b8", "test_matInput_segImg_3x3.gray",
                    "test_matInput_srcImg_20x10.b8g8r8", "test_matInput_srcResizedImg_4x2.b8g8r8",
                    "test_mat_net_in_img_4x2.r8g8b8a8", "test_matbinary_segImg_3x3.gray"));
}

// Images that cannot be converted give code 4, and models with the wrong channel count or output
// type give 3.
TEST(SegMatting, ImagesAndModelsThatDoNotFitAreRefused) {
    const struct {
        TestModel model;
        int frameFormat, segmentFormat, code;
        const char* reason;
    } cases[] = {
        {channelModel(3), kVIFormatNV21, kVIFormatGrayU16, 4, "needs one byte per pixel"},
        {channelModel(3), kVIFormatGray, kVIFormatGray, 4, "'ret == HBXResultSuccess' failed!"},
        {channelModel(0, 3), kVIFormatNV21, kVIFormatGray, 3, "channel count 3, needs 4"},
        {channelModel(3, 4, f32()), kVIFormatNV21, kVIFormatGray, 3, "output 0 is of type float"}};
    for (const auto& [model, frameFormat, segmentFormat, code, reason] : cases) {
        LogCapture log;
        Host host(kSection, {model});
        const TestImage frame({8, 8}, frameFormat), segments({8, 8}, segmentFormat);
        EXPECT_EQ(runMatting(host, frame.api(), segments.api(), 1), code);
        EXPECT_THAT(log.take(), HasSubstr(reason));
    }
}

TEST(SegMatting, TheBundledModelCutsTheSkyOutOfTheClassMap) {
    Host host;
    ASSERT_EQ(host.run(kZARNCbnSPEBase, requestFor(sceneFrame())), 0);
    const VImageF classes = host.get<ZARNSegData>(kZARNKeySceneClassMap).mask;
    // Class 1 is the sky in this map, so the mask is 255 there and 0 on the face and the ball.
    ASSERT_EQ(runMatting(host, sceneFrame(), classes, 1), 0);

    const auto at = [&](const VRect& box) {
        return valueAt(resultOf(host).mask, {1280, 720}, box);
    };
    EXPECT_EQ(at({0, 0, 100, 100}), 255);
    EXPECT_EQ(at(scene().face()), 0);
    EXPECT_EQ(at(scene().ball()), 0);
}

}  // namespace
}  // namespace zarn::test
