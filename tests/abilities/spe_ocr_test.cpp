/*
 * Checks the text detector from the normalised network input to the boxes in its record. A
 * synthetic network marks the pixels that arrive with exactly one expected colour, so a mistake in
 * channel order or normalisation makes all words vanish. Frames with a known number of painted
 * words then test the box limits, and the bundled model is tried on the drawn scene.
 */
#include <gmock/gmock.h>

#include "abilities/host.h"
#include "algo/base/records.h"
#include "image/draw.h"
#include "support/log_capture.h"

namespace zarn::test {
namespace {

using namespace models;
using testing::ElementsAre;
using testing::HasSubstr;

std::string section(const std::string& maxNum = "<MaxDetNum>50</MaxDetNum>") {
    return abilityXml("DetWord", maxNum + "<SegThresh>0.5</SegThresh>");
}

/// Text is whatever reaches the network as the colour R, G, B = 250, 100, 20; the map is of half
/// the input's size.
TestModel oneColourModel() {
    Graph graph;
    const Tensor bgr = graph.input("in", {100, 120, 3});
    // The mean and deviation of each channel are listed in the order blue, green, red, matching
    // the input.
    const Values expected{(20 / 255.0f - 0.406f) / 0.225f, (100 / 255.0f - 0.456f) / 0.224f,
                          (250 / 255.0f - 0.485f) / 0.229f};
    // Sums the errors of the three channels. A red value off by one level adds 0.017, which the
    // factor turns into about 171, far below any threshold. The pooling marks a map cell when one
    // of its four pixels matches.
    const Tensor error = mix(abs(bgr - graph.constant(bgr.shape, expected)), {{1, 1, 1}});
    graph.output("text", maxPool(1 - error * 1e4f, 2));
    return {"spe_ocr", graph};
}

TestImage frameWithWords(int count) {
    const TestImage frame({120, 100}, kVIFormatR8G8B8, 5);
    for (int i = 0; i < count; ++i) {
        // Five words of 20 x 12 per row with gaps of 4 pixels, so they stay separate on the halved
        // map as well.
        const int x = i % 5 * 24, y = i / 5 * 16;
        fillBox(rowsOf<Pixel3>(frame), {x, y, x + 20, y + 12}, {250, 100, 20});
    }
    return frame;
}

TEST(SpeOcr, NormalisedBgrGoesInAndUpToTwentyBoxesComeOutWhateverTheRotation) {
    Host host(section(), {oneColourModel()});
    for (const auto& [words, boxes] : {std::pair{0, 0}, {7, 7}, {25, 20}}) {
        ASSERT_EQ(host.run(kZARNDetWord, requestFor(frameWithWords(words).api(), 90)), 0);
        EXPECT_TRUE(host.get<ZARNObjData>(kZARNDetWord).isValid);
        ASSERT_EQ(host.get<ZARNObjData>(kZARNDetWord).objNum, boxes);
    }
    const ZARNObj& word = host.get<ZARNObjData>(kZARNDetWord).objs[6];
    // Word 6 is painted at 24 to 44 by 16 to 28, which covers map columns 12 to 21 and rows 8 to
    // 13. Right and bottom are the last covered cell doubled, so 42 and 26.
    EXPECT_THAT((std::array{word.type, word.id, word.l, word.t, word.r, word.b}),
                ElementsAre(0, 6, 24, 16, 42, 26));
    EXPECT_EQ(word.score, 0.9f);
    EXPECT_TRUE(word.isValid);
}

// A missing limit counts as zero: the run succeeds and the record is valid but empty.
TEST(SpeOcr, WithoutMaxDetNumThereIsNoBox) {
    Host host(section(""), {oneColourModel()});
    ASSERT_EQ(host.run(kZARNDetWord, requestFor(frameWithWords(3).api())), 0);
    EXPECT_TRUE(host.get<ZARNObjData>(kZARNDetWord).isValid);
    EXPECT_EQ(host.get<ZARNObjData>(kZARNDetWord).objNum, 0);
}

TEST(SpeOcr, TheBundledModelBoxesTheSignAfterAFrameThatItCannotConvert) {
    LogCapture log;
    const DumpDir dumps;
    Host host;
    EXPECT_EQ(host.run(kZARNDetWord, requestFor(TestImage({8, 8}, kVIFormatGray).api())), 4);
    EXPECT_FALSE(host.get<ZARNObjData>(kZARNDetWord).isValid);

    ASSERT_EQ(host.run(kZARNDetWord, requestFor(sceneFrame())), 0);
    const auto& words = host.get<ZARNObjData>(kZARNDetWord);
    ASSERT_EQ(words.objNum, 1);
    EXPECT_GT(overlap(boxOf(words.objs[0]), scene().text()), 0.7f);
    // Exactly three files exist, so the grey frame that failed before left no dump.
    EXPECT_THAT(dumps.files(), ElementsAre("test_speOcrInput_rgbImg_320x320.r8g8b8",
                                           "test_speOcrInput_srcImg_1280x720.nv21",
                                           "test_speOcrOutput_flgImg_320x320.gray"));
}

TEST(SpeOcr, AModelThatDoesNotFitIsRefusedWithTheMismatch) {
    const std::tuple<Encoding, Encoding, int, const char*> cases[] = {
        {u8(), f32(), 1, "input 0 is of type uint8, needs float32"},
        {f32(), u8(), 1, "output 0 is of type uint8, needs float32"},
        {f32(), f32(), 2, "output 0 has channel count 2, needs 1"}};
    for (const auto& [input, output, channelNum, reason] : cases) {
        Graph graph;
        graph.output("text", channels(graph.input("in", {8, 8, 3}, input), 0, channelNum), output);
        LogCapture log;
        Host host(section(), {{"spe_ocr", graph}});
        EXPECT_EQ(host.run(kZARNDetWord, requestFor(frameWithWords(0).api())), 3);
        EXPECT_THAT(log.take(), HasSubstr(reason));
    }
}

}  // namespace
}  // namespace zarn::test
