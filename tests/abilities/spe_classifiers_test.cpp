/*
 * Runs classifier abilities on tiny networks whose answer is known beforehand and compares the
 * tags in the host's record with values worked out by hand. A graph either ignores its picture and
 * gives fixed scores, which isolates thresholds and the choice of a class, or returns its input as
 * scores, which shows what cropping, turning and colour order delivered. Elsewhere dump files
 * reveal the pixels that went into the network. A test builds a model, gives it to a host with the
 * settings, runs a request and then reads the record from that host. The last test uses the
 * bundled models.
 */
#include <gmock/gmock.h>

#include "abilities/host.h"
#include "algo/base/scores.h"
#include "algo/spe/spe_cls_iqa.h"
#include "support/log_capture.h"

namespace zarn::test {
namespace {

using namespace models;
using testing::AllOf;
using testing::ElementsAre;
using testing::FieldsAre;
using testing::HasSubstr;

// No path leads from the input to the output, so the same scores come back whatever the picture
// shows. The length of the list sets the number of classes.
TestModel constantModel(const char* name, Shape input, Encoding pixels, const Values& values,
                        Encoding encoding) {
    Graph graph;
    graph.input("in", input, pixels);
    graph.constantOutput("out", Shape::flat(values.size()), values, encoding);
    return {name, graph};
}

TestImage plainFrame(Pixel3 rgb, VSize size = {8, 8}) {
    const TestImage frame(size, kVIFormatR8G8B8);
    fillRows(rowsOf<Pixel3>(frame), rgb);
    return frame;
}

// ---- Glare -------------------------------------------------------------------------------------

TestModel glareModel(const Values& scores, int side = 8) {
    // Steps of a half represent the whole-numbered scores of these tests exactly, so the tags can
    // be compared without a tolerance.
    return constantModel("spe_glare_cls_arc", {side, side, 3}, u8(), scores, u8(0.5f, 200));
}

// Three and five outputs pass through unchanged, while six become five: both such cases fit a
// merge of outputs 1 and 2 into the larger one. {1, 2, 9, 3, 9, 0} gives max(2, 9) = 9 at index 1,
// and {1, 3, 2, 0, 4, 5} gives max(3, 2) = 3 there. The index of the best class counts after the
// merge.
TEST(SpeGlareCls, TheFirstBestClassIsMarked) {
    const std::tuple<Values, Values, int> cases[] = {{{-3, -2, -1}, {-3, -2, -1}, 2},
                                                     {{4, 1, 4, 2, 3}, {4, 1, 4, 2, 3}, 0},
                                                     {{1, 2, 9, 3, 9, 0}, {1, 9, 3, 9, 0}, 1},
                                                     {{1, 3, 2, 0, 4, 5}, {1, 3, 0, 4, 5}, 4}};
    for (const auto& [outputs, scores, best] : cases) {
        Host host(abilityXml("ClsGlareArc"), {glareModel(outputs)});
        ASSERT_EQ(host.run(kZARNClsGlareArc, requestFor(plainFrame({}).api())), 0);
        const auto& record = host.get<ZARNTagData>(kZARNClsGlareArc);
        ASSERT_TRUE(record.isValid && record.tagNum == std::ssize(scores));
        for (int i = 0; i < record.tagNum; ++i) {
            // The fields are validity, type, decision and score. On a tie such as the two fours,
            // the decision is 1 for the earlier class and 0 for the later one.
            EXPECT_THAT(record.tags[i], FieldsAre(1, 1, i == best, scores[i], testing::_));
        }
    }
}

// The count is found to be wrong while the output is evaluated, hence the message from post, and
// the record must then stay invalid.
TEST(SpeGlareCls, AnotherNumberOfClassesFailsAfterTheNetworkRan) {
    LogCapture log;
    Host host(abilityXml("ClsGlareArc"), {glareModel({1, 2, 3, 4})});
    EXPECT_EQ(host.run(kZARNClsGlareArc, requestFor(plainFrame({}).api())), 4);
    EXPECT_THAT(log.take(), AllOf(HasSubstr("error oBuffs chanNum 4 is not support"),
                                  HasSubstr("SpeGlareCls::post failed! ret 4")));
    EXPECT_FALSE(host.get<ZARNTagData>(kZARNClsGlareArc).isValid);
}

// The first two colours bracket the limit below which a pixel counts for nLightRatio: red 130 does
// and is brightened to 208, red 134 does not and stays. A ratio of 1.7778 is 4 * 4 / 9. For 200
// the logged gamma gives 255 * (200 / 255)^2.7 = 132.3, stored as 132.
TEST(SpeGlareCls, TheLightOfTheInputChoosesItsGamma) {
    const DumpDir dumps;
    LogCapture log(4);
    // The network has the size of the 3 x 3 frame, so no scaling alters the colours.
    Host host(abilityXml("ClsGlareArc"), {glareModel({1, 2, 3}, 3)});
    // Four of the nine pixels are sampled, and each stands for four.
    const std::tuple<Pixel3, const char*, int> cases[] = {
        {{130, 0, 0}, "nLightRatio 1.7778 lLightRatio 1.7778 mLightRatio 1.7778 h", 208},
        {{134, 0, 0}, "nLightRatio 0.0000 lLightRatio 1.7778", 134},
        {{100, 100, 100}, "lLightRatio 0.0000 mLightRatio 1.7778 hLightRatio 0.0000", 100},
        {{200, 200, 200}, "mLightRatio 0.0000 hLightRatio 1.7778 gamma 2.7000", 132}};
    for (const auto& [colour, ratios, red] : cases) {
        ASSERT_EQ(host.run(kZARNClsGlareArc, requestFor(plainFrame(colour, {3, 3}).api(), 180)), 0);
        EXPECT_THAT(log.take(), HasSubstr(ratios));
        // The dump is read as characters, which may be signed; without the cast a byte such as 208
        // could compare as a negative number.
        const auto redOf = [&](const char* file) { return uint8_t(dumps.read(file).at(0)); };
        EXPECT_EQ(redOf("test_glare_cls_net_in_180_3x3.r8g8b8"), colour[0]);
        EXPECT_EQ(redOf("test_glare_cls_net_in_gamma_180_3x3.r8g8b8"), red);
    }
}

// ---- Quality -----------------------------------------------------------------------------------

TEST(SpeIqa, TheCropIsCentredEvenAndOfTheNetworksShape) {
    // The result is a box as left, top, right, bottom, and a rotation. For 1920 x 1080 and a
    // square network the side is 1080, so the left edge is (1920 - 1080) / 2 = 420. An upright
    // source for a wide network is turned by 90 degrees instead of being cut down, which here
    // keeps all of it.
    const auto cropOf = SpeIqa::calcCroppedBox;
    EXPECT_THAT(cropOf({4000, 3000}, {224, 224}), FieldsAre(FieldsAre(500, 0, 3500, 3000), 0));
    EXPECT_THAT(cropOf({1920, 1080}, {224, 224}), FieldsAre(FieldsAre(420, 0, 1500, 1080), 0));
    EXPECT_THAT(cropOf({3000, 4000}, {256, 192}), FieldsAre(FieldsAre(0, 0, 3000, 4000), 90));
    // At a ratio of 1 to 2 the height 103 allows a width of 51; rounding down to even numbers
    // gives 50 x 102. The left edge, 26.5, is rounded down to 26, and the right one is 26 + 50 =
    // 76.
    EXPECT_THAT(cropOf({103, 103}, {8, 16}), FieldsAre(FieldsAre(26, 0, 76, 102), 0));
}

/// Its scores are its input, pixel after pixel.
TestModel mirrorModel(Shape input, Encoding encoding) {
    // Input and output share one encoding, so a score equals the pixel value the network received.
    Graph graph;
    const Tensor pixels = graph.input("in", input, encoding);
    graph.output("out", reshape(pixels, {1, 1, static_cast<int>(input.size())}), encoding);
    return {"spe_img_quality", graph};
}

TEST(SpeIqa, TheNetworkSeesTheMiddleOfEveryFormatTurnedToItsShape) {
    // The crop is the columns 8 to 15. Its left half, which the turn brings to the top, is orange.
    demo::Picture picture(24, 4);
    // Fills the 4 x 4 block at columns 8 to 11, one row of the picture per four steps.
    for (int i = 0; i < 16; ++i) {
        picture.at(8 + i % 4, i / 4) = {204, 102, 51};
    }
    for (const Encoding encoding : {u8(1 / 255.0f), f32()}) {
        // The float input expects blue first and the integer input red first, so the expected
        // colour below is mirrored between them.
        const bool bgr = encoding.type == qel::kBuffFloat32;
        Host host(abilityXml("ClsImgQuality"), {mirrorModel({8, 4, 3}, encoding)});
        for (const int format : {kVIFormatR8G8B8, kVIFormatB8G8R8, kVIFormatNV21, kVIFormatNV12}) {
            ASSERT_EQ(host.run(kZARNClsImgQuality, requestFor(frameOf(picture, format).api())), 0);
            const auto& record = host.get<ZARNTagData>(kZARNClsImgQuality);
            ASSERT_EQ(record.tagNum, 96);
            const std::array top{bgr ? 0.2f : 0.8f, 0.4f, bgr ? 0.8f : 0.2f};
            for (int i = 0; i < record.tagNum; ++i) {
                // The network is 4 wide and 8 high. The orange block covers its first four rows, 4
                // * 4 * 3 = 48 of the 96 values, and the rest is black. The tolerance leaves room
                // for the rounding of the YUV formats.
                ASSERT_NEAR(record.tags[i].score, i < 48 ? top[i % 3] : 0, 0.02f) << format;
            }
        }
    }
}

// The mark is the negation of "above a half", so 0.5 itself is marked, and so is NAN, for which
// any such comparison is false.
TEST(SpeIqa, AScoreThatIsNotAboveAHalfIsMarked) {
    const Values scores{0.5f, 0.51f, NAN};
    Host host(abilityXml("ClsImgQuality"),
              {constantModel("spe_img_quality", {8, 8, 3}, u8(), scores, f32())});
    LogCapture log;
    EXPECT_EQ(host.run(kZARNClsImgQuality, requestFor(plainFrame({}, {1, 1}).api())), 3);
    EXPECT_THAT(log.take(), HasSubstr("prev failed!")) << "one pixel leaves no crop";

    ASSERT_EQ(host.run(kZARNClsImgQuality, requestFor(plainFrame({}).api())), 0);
    const ZARNTag* tags = host.get<ZARNTagData>(kZARNClsImgQuality).tags;
    EXPECT_THAT(tags[1], FieldsAre(1, 0, 0, 0.51f, testing::_));
    // The scores are left out here because a NAN score would not even equal itself.
    EXPECT_TRUE(tags[0].value == 1 && tags[2].value == 1);
}

// ---- Optics ------------------------------------------------------------------------------------

const std::string kOptical = abilityXml("ClsOptNormal", "<MoireTh>0.5</MoireTh>");

// One encoding serves pixels and logits alike, so choosing the input type also fixes which logits
// can be represented. The default shape is 4 rows of 70 pixels.
TestModel opticalModel(Encoding encoding, const Values& logits, Shape input = {4, 70, 3}) {
    return constantModel("spe_opt_cls_normal", input, encoding, logits, encoding);
}

// Compares the dumped network input with a plain scalar conversion. Frame and network are both 70
// x 4, so nothing is scaled, and 70 leaves 6 pixels over after steps of 16, 32 or 64.
template <typename T>
void expectYuv444(Encoding encoding, int (*valueOf)(int)) {
    const DumpDir dumps(4);
    Host host(kOptical, {opticalModel(encoding, {0})});
    for (const int format : {kVIFormatNV12, kVIFormatNV21}) {
        const TestImage frame = TestImage({70, 4}, format, 6).randomize();
        std::vector<T> expected;
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                // Points at U within the interleaved chroma row; the other byte of the pair is V.
                // At x = 5 that is byte 4 in NV12 and byte 5 in NV21, and flipping the lowest bit
                // gives V in both.
                const int u = x / 2 * 2 + (format == kVIFormatNV21);
                expected.push_back(valueOf(rowsOf(frame)[y][x]));
                expected.push_back(valueOf(rowsOf(frame, 1)[y / 2][u]));
                expected.push_back(valueOf(rowsOf(frame, 1)[y / 2][u ^ 1]));
            }
        }
        ASSERT_EQ(host.run(kZARNClsOpticalNormal, requestFor(frame.api())), 0);
        EXPECT_EQ(
            dumps.read("test_opt_net_in70x4.yuv444"),
            std::string(reinterpret_cast<char*>(expected.data()), expected.size() * sizeof(T)));
    }
}

TEST(SpeOptCls, TheInputIsYuvAtFullResolution) {
    forEachIsa([] {
        expectYuv444<uint8_t>(u8(), [](int v) { return v; });
        // Moves the byte to the upper half and flips the sign bit, so 0 becomes -32768, 128
        // becomes 0 and 255 becomes 32512.
        expectYuv444<uint16_t>(i16(), [](int v) { return (v << 8) ^ 0x8000; });
    });
}

// The first logit decides on moire and the next three compete for the stage. Logit 0 gives exactly
// 0.5, which is not above the threshold. In the same list the two stages with logit 2 tie and
// index 0 wins, while the fifth value, 9, has no influence.
TEST(SpeOptCls, MoireIsAboveItsThresholdAndTheFirstBestStageWins) {
    const auto tag = [](uint32_t isValid, int type, int value, float score) {
        return FieldsAre(isValid, type, value, score, testing::_);
    };
    const auto tagsFor = [](Encoding encoding, const Values& logits) {
        Host host(kOptical, {opticalModel(encoding, logits)});
        EXPECT_EQ(
            host.run(kZARNClsOpticalNormal, requestFor(TestImage({8, 8}, kVIFormatNV12).api())), 0);
        const auto& record = host.get<ZARNTagData>(kZARNClsOpticalNormal);
        EXPECT_TRUE(record.isValid);
        // The tags are copied because the record belongs to the host, which ends with this call.
        return std::vector(record.tags, record.tags + record.tagNum);
    };
    EXPECT_THAT(tagsFor(u8(0.5f, 128), {0, 2, 1, 2, 9}),
                ElementsAre(tag(1, 2, 0, 0.5f), tag(1, 3, 0, sigmoid(2))));
    EXPECT_THAT(tagsFor(i16(1 / 256.0f), {1, -4, -3, -2}),
                ElementsAre(tag(1, 2, 1, sigmoid(1)), tag(1, 3, 2, sigmoid(-2))));
    // Without stage logits the record is still valid as a whole, but its second tag is not and
    // carries -1 as its value.
    EXPECT_THAT(tagsFor(i16(), {-1}), ElementsAre(tag(1, 2, 0, sigmoid(-1)), tag(0, 0, -1, 0)));
}

// An unsupported format or an odd network size gives 4, an unsupported input type gives 3. Shapes
// are written height first, whereas the message puts the width first.
TEST(SpeOptCls, WhatItCannotReadOrFillIsRefused) {
    const std::tuple<TestModel, int, int, const char*> cases[] = {
        {opticalModel(u8(), {0}), kVIFormatR8G8B8, 4, "needs NV12 or NV21"},
        {opticalModel(u8(), {0}), kVIFormatGray, 4, "needs NV12 or NV21"},
        {opticalModel(u8(), {0}, {4, 5, 3}), kVIFormatNV21, 4, "5x4, needs even sizes"},
        {opticalModel(u8(), {0}, {5, 4, 3}), kVIFormatNV21, 4, "4x5, needs even sizes"},
        {opticalModel(i8(), {0}), kVIFormatNV21, 3, "input 0 is of type int8"},
        {opticalModel(f32(), {0}), kVIFormatNV21, 3,
         "input 0 is of type float32, needs uint8 or int16 or uint16 (to give a float export an "
         "integer input, let that input feed a DequantizeLinear node)"}};
    for (const auto& [model, format, code, reason] : cases) {
        LogCapture log;
        Host host(kOptical, {model});
        EXPECT_EQ(host.run(kZARNClsOpticalNormal, requestFor(TestImage({8, 8}, format).api())),
                  code);
        EXPECT_THAT(log.take(), HasSubstr(reason));
    }
}

// ---- The bundled models ------------------------------------------------------------------------

TEST(SpeClassifiers, TheBundledModelsTellTheSceneFromAWhiteFrame) {
    const TestImage white({16, 16}, kVIFormatNV21);
    fillRows(rowsOf(white), 255);
    // Chroma 128 is neutral, so together with luma 255 the frame is white.
    fillRows(rowsOf(white, 1), 128);
    const std::tuple<uint32_t, const char*, const char*> cases[] = {
        {kZARNClsGlareArc, "100", "001"},        {kZARNClsGlareStripe, "10000", "00001"},
        {kZARNClsGlareCenter, "01000", "00001"}, {kZARNClsImgQuality, "00", "11"},
        {kZARNClsOpticalNormal, "01", "02"},     {kZARNClsOpticalStage, "01", "02"}};

    Host host;
    // Joins the decisions of all tags into one string, one digit each: "100" means that the first
    // of three classes is marked.
    const auto decisions = [&](uint32_t ability, const VImageF& frame) {
        EXPECT_EQ(host.run(ability, requestFor(frame)), 0);
        const auto& record = host.get<ZARNTagData>(ability);
        std::string values;
        for (const ZARNTag& tag : std::span(record.tags, record.tagNum)) {
            values += std::to_string(tag.value);
        }
        return values;
    };
    for (const auto& [ability, onScene, onWhite] : cases) {
        EXPECT_EQ(decisions(ability, sceneFrame()), onScene) << std::hex << ability;
        EXPECT_EQ(decisions(ability, white.api()), onWhite) << std::hex << ability;
    }
}

}  // namespace
}  // namespace zarn::test
