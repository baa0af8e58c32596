/*
 * Runs the three depth abilities through a Host and compares their maps, return codes and log
 * messages with values worked out by hand. Most tests build a small graph whose output is a simple
 * function of its input, such as one colour channel or a constant, so that each number in the map
 * can be traced back to a pixel or a shift. The graph goes into the host under a model name
 * together with the ability's XML, a request runs on a synthetic frame, and the map is read back
 * from the host. The test with the bundled models checks mainly the order of depths in a scene.
 */
#include <cmath>

#include <gmock/gmock.h>

#include "abilities/host.h"
#include "support/log_capture.h"

namespace zarn::test {
namespace {

using namespace models;
using testing::AllOf;
using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr VSize kSceneSize{1280, 720};
constexpr VRect kSky{0, 0, 100, 100};

// The rows are a view into the result that the host holds, so the host must outlive them.
Rows<uint16_t> mapOf(const Host& host, uint32_t ability) {
    return rowsOf<uint16_t>(host.get<ZARNDepData>(ability).depth);
}

// ---- DepSpe ------------------------------------------------------------------------------------

TEST(DepSpe, TheNetworksBytesAreTheResultWhateverTheRotation) {
    // Tensor shapes put the height first and image sizes the width, so {6, 10, 3} fits the 10 x 6
    // frame without scaling.
    Graph graph;
    graph.output("depth", channels(graph.input("in", {6, 10, 3}, u8()), 0), u8());
    Host host(abilityXml("DepSpe"), {{"spe_dep", graph}});
    const TestImage frame({10, 6}, kVIFormatB8G8R8, 2);
    // Red is the third byte of this format, while the graph returns channel 0. The 77 in the map
    // thus shows that the network gets red first.
    rowsOf<Pixel3>(frame)[5][8] = {1, 2, 77};

    // The device rotation of 90 must not turn anything: the 77 is expected in row 5, column 8,
    // where it was drawn.
    ASSERT_EQ(host.run(kZARNDepSpe, requestFor(frame.api(), 90)), 0);
    const auto& result = host.get<ZARNDepData>(kZARNDepSpe);
    EXPECT_TRUE(result.isValid);
    EXPECT_THAT(rowsOf(result.depth)[5], ElementsAre(0, 0, 0, 0, 0, 0, 0, 0, 77, 0));
}

// ---- DepMono -----------------------------------------------------------------------------------

/// The output is the picture's red.
TestModel redModel(Encoding in = u16(), Encoding out = u16(), int inputChannels = 3) {
    // The input is upright, 12 wide and 20 high, so a frame that lies on its side has to be turned
    // to fit it.
    Graph graph;
    graph.output("depth", channels(graph.input("in", {20, 12, inputChannels}, in), 0), out);
    return {"mono_dep", graph};
}

std::string monoXml(int depthMode, const std::string& more = "") {
    return abilityXml("DepMono", "<vScale>0.001</vScale><depthMode>" + std::to_string(depthMode) +
                                     "</depthMode>" + more);
}

TEST(DepMono, TheMapLiesLikeTheFrameAfterAnyRotation) {
    // In mode 0 the expected rotation is the device's less 90, so 180 gives 90. In mode 1 it is
    // the device's own, even for 45.
    const struct {
        int depthMode, devRotation, rotation;
    } cases[] = {{0, 180, 90}, {0, 90, 0}, {1, 90, 90}, {1, 180, 180}, {1, 270, 270}, {1, 45, 45}};
    for (const auto& [depthMode, devRotation, rotation] : cases) {
        SCOPED_TRACE(rotation);
        LogCapture log(4);
        Host host(monoXml(depthMode), {redModel()});
        // The frame is sized to match the network's 12 x 20 input once it has been turned. Nothing
        // is scaled, and single pixels survive.
        const TestImage frame(turned({12, 20}, rotation), kVIFormatR8G8B8, 1);
        rowsOf<Pixel3>(frame)[2][7] = {255, 0, 0};
        rowsOf<Pixel3>(frame)[9][1] = {51, 255, 255};

        ASSERT_EQ(host.run(kZARNDepMono, requestFor(frame.api(), devRotation)), 0);
        EXPECT_THAT(log.take(), HasSubstr(" rotation " + std::to_string(rotation) + " model"));
        const Rows<uint16_t> map = mapOf(host, kZARNDepMono);
        EXPECT_EQ((VSize{map.width(), map.height()}), frame.size());
        // The brightest red comes out as 25500 and black as 0. A red of 51 is a fifth of 255 and
        // so gives 5100, give or take the rounding of the encodings.
        EXPECT_EQ(map[2][7], 25500);
        EXPECT_NEAR(map[9][1], 5100, 5);
        EXPECT_EQ(map[2][6], 0);
    }
}

TEST(DepMono, MetricDepthGoesByTheFrameTheZoomAndTheBaseline) {
    Host host(monoXml(0, "<metricMode>1</metricMode><baseline>130</baseline>"), {redModel()});
    const TestImage frame({402, 200}, kVIFormatR8G8B8);
    // Only the upper 100 of the 200 rows get red. Rows 10 and 190, read below, lie well away from
    // the edge between the halves.
    fillRows(rowsOf<Pixel3>(frame).band(0, 100), {10, 0, 0});
    ZARNCommProcParam request = requestFor(frame.api());
    request.uiZoomRatio = 2;

    // The focal length is 140.7, and a red of 10 is 256 hundredths. Black is 65 metres away.
    ASSERT_EQ(host.run(kZARNDepMono, request), 0);
    // The expected value is 130 * 256 * 50 / 1000 = 1664. The map holds shifts rather than
    // distances, so the far black half gives the smaller number: 140.7 * 130 / 65000 is 0.28, or
    // 28 hundredths.
    EXPECT_NEAR(mapOf(host, kZARNDepMono)[10][10], 130 * 256 * 50 / 1000.0, 1);
    EXPECT_EQ(mapOf(host, kZARNDepMono)[190][10], 28);
}

TEST(DepMono, AModelThatDoesNotFitFailsTheCall) {
    // The reasons are compared letter for letter, so they must keep the spelling of the log.
    const std::tuple<TestModel, int, const char*> cases[] = {
        {redModel(f32()), 4, "unsupported pokt buff type 8"},
        {redModel(i16(), i8()), 4, "buffer type 1 is not support!"},
        {redModel(u16(), u16(), 1), 3, "input 0 has channel count 1, needs 3"}};
    for (const auto& [model, code, reason] : cases) {
        LogCapture log;
        Host host(monoXml(0), {model});
        EXPECT_EQ(host.run(kZARNDepMono, requestFor(TestImage({8, 8}, kVIFormatNV21).api())), code);
        EXPECT_THAT(log.take(), HasSubstr(reason));
    }
}

// ---- DepBino -----------------------------------------------------------------------------------

const std::string kBinoXml = abilityXml("DepBino");

// With the same graph under both names, a test does not depend on which model the rotation
// selects.
std::vector<TestModel> asBothModels(const Graph& graph) {
    return {{"bino_dep_0", graph}, {"bino_dep_1", graph}};
}

/// Inputs half as wide as the 64 x 48 frames, and one output value.
std::vector<TestModel> constantStereo(float value, Encoding out = f32(),
                                      const std::vector<Encoding>& inputs = {u8(), u8(), u8()}) {
    Graph graph;
    std::vector<Tensor> frames;
    for (const Encoding& encoding : inputs) {
        // The names are a, b, c and so on, by the number of inputs made so far.
        frames.push_back(graph.input(std::string(1, 'a' + frames.size()), {8, 32, 3}, encoding));
    }
    // Each input has three channels, all with weight 0, so only the added value is left and the
    // output is the same for any frame.
    graph.output("shift", mix(concat(frames), {Values(3 * inputs.size(), 0)}, {value}), out);
    return asBothModels(graph);
}

/// A grey frame that is black outside `lit`.
TestImage greyFrame(VSize size = {64, 48}, const VRect& lit = {0, 0, 64, 48}) {
    TestImage frame(size, kVIFormatNV21, 2);
    fillRows(rowsOf(crop(frame, lit)), 100);
    // 128 is neutral chroma. It fills the whole frame, so the part outside lit is black and not
    // tinted.
    fillRows(rowsOf(frame, 1), 128);
    return frame;
}

int runStereo(Host& host, const TestImage& master, const TestImage& deputy, int rotation = 0) {
    return host.run(kZARNDepBino, ZARNDepBinoProcParam{.masterImg = master.api(),
                                                       .deputyImg = deputy.api(),
                                                       .devRotation = rotation});
}

TEST(DepBino, TheNetworkSeesTheCropsUpsideDownAndTheBorderStaysZero) {
    // Each input has the size of the crop, and adds to the shift in a digit of its own.
    constexpr VRect kLit{3, 2, 196, 159};
    // The crop is 196 - 3 = 193 wide and 159 - 2 = 157 high. The network's input has that very
    // size, so pixels reach it unscaled.
    constexpr Shape kCrop{157, 193, 3};
    Graph graph;
    const auto above100 = [&](const char* name) {
        // The zero point of 100 turns the grey of the frames into 0, so only pixels that differ
        // from it count: 101 reads as 1 and 102 as 2.
        return channels(graph.input(name, kCrop, u8(1, 100)), 0);
    };
    const Tensor first = above100("a"), second = above100("b"), third = above100("c");
    Values corner(157 * 193, 0);
    // This marks the first pixel of the network's output. It is expected at x 195, y 158, the last
    // pixel of the crop, because the network sees the picture upside down.
    corner[0] = 50;
    graph.output("shift",
                 0 - (first + second * 10 + third * 100 + graph.constant(first.shape, corner)));
    Host host(kBinoXml, asBothModels(graph));

    const TestImage master = greyFrame({200, 160}, kLit);
    const TestImage deputy = greyFrame({200, 160}, {0, 0, 200, 160});
    // The master feeds the first and third inputs, so its 101 gives 1 + 100 = 101. The deputy
    // feeds the second, so its 102 gives 2 * 10 = 20.
    rowsOf(master)[10][20] = 101;
    rowsOf(deputy)[30][5] = 102;
    ASSERT_EQ(runStereo(host, master, deputy), 0);

    const Rows<uint16_t> map = mapOf(host, kZARNDepBino);
    // Shifts are scaled by the frame's width over the network's, here 200 / 193, although the crop
    // itself was not scaled. A shift of 20 becomes 2072 after truncation.
    const auto ofShift = [](int shift) { return static_cast<int>(shift * 100 * 200 / 193.0); };
    for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 200; ++x) {
            const bool inside =
                x >= kLit.left && x < kLit.right && y >= kLit.top && y < kLit.bottom;
            // Where the shift is 0, the map holds 1 inside the crop and 0 outside, so 0 sets the
            // border apart from the farthest depth.
            const int expected = x == 20 && y == 10     ? ofShift(101)
                                 : x == 5 && y == 30    ? ofShift(20)
                                 : x == 195 && y == 158 ? ofShift(50)
                                                        : inside;
            ASSERT_EQ(map[y][x], expected) << x << ", " << y;
        }
    }
}

TEST(DepBino, ShiftsBecomeHundredthsOfAFramePixel) {
    // The frame is twice as wide as the network's input, so -2.5 becomes 2.5 * 2 * 100 = 500. A
    // positive shift ends at the minimum of 1, -400 would give 80000 and is held at 65535, and NaN
    // gives 0.
    const std::tuple<float, Encoding, int> cases[] = {{-2.5f, f32(), 500},
                                                      {-2.5f, u16(0.25f, 1000), 500},
                                                      {3, f32(), 1},
                                                      {-400, f32(), 65535},
                                                      {NAN, f32(), 0}};
    for (const auto& [shift, encoding, expected] : cases) {
        Host host(kBinoXml, constantStereo(shift, encoding));
        const TestImage dark = greyFrame({64, 48}, {8, 8, 56, 40});  // too dark to have a border
        ASSERT_EQ(runStereo(host, dark, dark), 0);
        // Row 0 lies outside the lit part, so it would hold zeros if a border had been cut off.
        EXPECT_THAT(mapOf(host, kZARNDepBino)[0], Each(expected)) << shift;
    }
}

TEST(DepBino, EachCallLoadsTheModelOfItsRotationAlsoAfterAFailure) {
    LogCapture log;
    // The two models differ in their shift, so the map tells which one ran: bino_dep_0 gives 200
    // and bino_dep_1 gives 400.
    Host host(kBinoXml, {constantStereo(-1)[0], constantStereo(-2)[1]});
    const TestImage frame = greyFrame();
    // The first eight angles lie on both sides of the limits at 45, 135, 225 and 315. The last two
    // are not folded into one turn: -90 and 450 are expected to get the upright model.
    for (const int rotation : {44, 45, 134, 135, 224, 225, 314, 315, -90, 450}) {
        // The grey deputy cannot be converted, so this call fails after asking for a rotation that
        // often needs the other model: 44 + 90 is 134, which is sideways. The next call must still
        // load its own.
        EXPECT_EQ(runStereo(host, frame, TestImage({64, 48}, kVIFormatGray), rotation + 90), 4);
        EXPECT_THAT(log.take(), AllOf(HasSubstr("convert failed! ret 4"), HasSubstr("unloaded")));

        ASSERT_EQ(runStereo(host, frame, frame, rotation), 0);
        const bool sideways =
            rotation == 45 || rotation == 134 || rotation == 225 || rotation == 314;
        EXPECT_EQ(mapOf(host, kZARNDepBino)[0][0], sideways ? 200 : 400) << rotation;
    }
}

TEST(DepBino, FramesThatGiveNoPairOfCropsAreRefused) {
    LogCapture log;
    Host host(kBinoXml, constantStereo(-1));
    EXPECT_EQ(runStereo(host, greyFrame(), greyFrame({64, 50})), 3);
    EXPECT_THAT(log.take(), HasSubstr("masterImg is 64x48, but deputyImg 64x50"));

    // With this tint the frame is no dark scene, and yet all of it converts to black.
    const TestImage allBorder({30, 48}, kVIFormatNV21);
    fillRows(rowsOf<std::array<uint8_t, 2>>(allBorder, 1), {128, 127});
    EXPECT_EQ(runStereo(host, allBorder, allBorder), 3);
    EXPECT_THAT(log.take(), HasSubstr("leaves nothing"));

    EXPECT_EQ(runStereo(host, greyFrame({63, 47}), greyFrame({63, 47})), 3);
    // No call of this host has succeeded so far. The one after this shows that refusals leave the
    // host usable.
    EXPECT_FALSE(host.get<ZARNDepData>(kZARNDepBino).isValid);
    EXPECT_EQ(runStereo(host, greyFrame(), greyFrame()), 0);
}

TEST(DepBino, AModelThatDoesNotFitFailsTheCall) {
    // This is the text of a checked condition as it appears in the log, quotes included, so
    // rewording that condition breaks two of the cases.
    const char* notRgb = "'dst.format == kVIFormatR8G8B8 && src.format == kVIFormatR8G8B8'";
    const std::tuple<std::vector<TestModel>, int, const char*> cases[] = {
        {constantStereo(0, f32(), {u16(), u8(), u8()}), 8, notRgb},
        {constantStereo(0, f32(), {u8(), u8(), i8()}), 8, notRgb},
        {constantStereo(0, f32(), {u8(), u8()}), 3, "input 2 is needed"},
        {constantStereo(0, i16()), 4, "buffer type 3 is not support!!"}};
    for (const auto& [models, code, reason] : cases) {
        LogCapture log;
        Host host(kBinoXml, models);
        EXPECT_EQ(runStereo(host, greyFrame(), greyFrame()), code);
        EXPECT_THAT(log.take(), AllOf(HasSubstr(reason), HasSubstr("model unloaded")));
    }
}

// ---- All three ---------------------------------------------------------------------------------

TEST(Depth, TheBundledModelsFollowTheScene) {
    Host host;
    // Larger values mean nearer: the person is before the ball, and the ball before the text. The
    // sky may hold up to 1, the least value of a pixel that has a depth.
    const auto expectSceneOrder = [&](uint32_t ability) {
        const VImageF& depth = host.get<ZARNDepData>(ability).depth;
        const auto at = [&](const VRect& box) { return valueAt(depth, kSceneSize, box); };
        EXPECT_LE(at(kSky), 1) << std::hex << ability;
        EXPECT_GT(at(scene().ball()), at(scene().text())) << std::hex << ability;
        EXPECT_GT(at(scene().person()), at(scene().ball())) << std::hex << ability;
        return at(scene().person());
    };
    for (const uint32_t ability : {kZARNDepSpe, kZARNDepMono}) {
        ASSERT_EQ(host.run(ability, requestFor(sceneFrame())), 0);
        expectSceneOrder(ability);
    }
    const ZARNDepBinoProcParam pair{.masterImg = sceneFrame(),
                                    .deputyImg = sceneFrame(demo::Scene::Moment::kSecond)};
    ASSERT_EQ(host.run(kZARNDepBino, pair), 0);
    // 57 pixels are 5700 hundredths, and the tolerance of 300 allows the network an error of three
    // pixels.
    EXPECT_NEAR(expectSceneOrder(kZARNDepBino), 5700, 300) << "the person moved by 57 pixels";
}

TEST(Depth, EveryStageIsDumped) {
    // Declared before the host, the directory is destroyed after it.
    const DumpDir dumps;
    std::vector<TestModel> models = constantStereo(-1);
    models.push_back(redModel());
    Host host(kBinoXml + monoXml(0), models);
    // The two black columns on the left are cut off, hence the 62 in the names of the crops.
    const TestImage frame = greyFrame({64, 48}, {2, 0, 64, 48});
    ASSERT_EQ(runStereo(host, frame, frame), 0);
    ASSERT_EQ(host.run(kZARNDepMono, requestFor(frame.api())), 0);

    // The list must match completely and in this alphabetical order, so a new dump stage needs its
    // entry at the right place.
    EXPECT_THAT(
        dumps.files(),
        ElementsAre("test_dep_bino_crop_f_62x48.r8g8b8", "test_dep_bino_crop_l_62x48.r8g8b8",
                    "test_dep_bino_crop_r_62x48.r8g8b8", "test_dep_bino_net_f_32x8.r8g8b8",
                    "test_dep_bino_net_l_32x8.r8g8b8", "test_dep_bino_net_r_32x8.r8g8b8",
                    "test_dep_bino_result_62x48.gray", "test_dep_bino_rgb_l_64x48.r8g8b8",
                    "test_dep_bino_rgb_r_64x48.r8g8b8", "test_dep_mono_inv_quant_12x20.gray",
                    "test_dep_mono_net_in_12x20.gray", "test_dep_mono_netout_norm_12x20.gray",
                    "test_dep_mono_out_64x48.gray", "test_dep_mono_rotate_20x12.gray"));
    // The last byte is the high half of the last 16-bit pixel. The lit grey is the brightest in
    // the frame and so becomes 25500, whose high byte is 99.
    EXPECT_EQ(dumps.read("test_dep_mono_out_64x48.gray").back(), 25500 >> 8);
}

}  // namespace
}  // namespace zarn::test
