/*
 * Tests the face outline ability, which turns face boxes into landmarks in several network stages.
 * One group plants known points in constant heatmaps, so that crops, rotations, scores and
 * failures can be checked with exact numbers. The other group uses the bundled models on a drawn
 * scene. findLandmarks() makes the request, resultOf() reads the answer from the host, and
 * pointInFrame() carries expected points into a turned frame.
 */
#include <climits>
#include <cstdlib>

#include <gmock/gmock.h>

#include "abilities/host.h"
#include "algo/fot/fot_parts.h"
#include "heatmaps.h"
#include "support/log_capture.h"

namespace zarn::test {
namespace {

using namespace models;
using testing::AllOf;
using testing::Contains;
using testing::Each;
using testing::HasSubstr;
using testing::Not;

// Passes when the straight-line distance is at most `distance`; a failure prints both the wanted
// and the actual point.
MATCHER_P2(IsNear, point, distance, testing::PrintToString(std::pair{point.x, point.y})) {
    *result_listener << "at " << arg.x << ", " << arg.y;
    return std::hypot(arg.x - point.x, arg.y - point.y) <= distance;
}

// `boxes` is taken by value so that the request can point into it during the run. A rotation of -1
// leaves the ability to find it from the faces.
int findLandmarks(Host& host, const VImageF& image, std::vector<VRect> boxes, int rotation = 0,
                  int enHairline = 0) {
    auto request = requestFor<ZARNDetFaceOutlineProcParam>(image, rotation);
    request.enHairline = enHairline;
    request.faceNum = static_cast<int>(boxes.size());
    request.faceBoxes = boxes.data();
    return host.run(kZARNDetFaceOutline, request);
}

const ZARNObjPtsData& resultOf(const Host& host) {
    return host.get<ZARNObjPtsData>(kZARNDetFaceOutline);
}

// Works on pixel centres, hence the -1. In a 480 x 360 picture turned by 90, (275.5, 145.5) goes
// to (145.5, 480 - 1 - 275.5) = (145.5, 203.5). The rotation must be 0, 90, 180 or 270.
VPointF pointInFrame(VPointF p, VSize upright, int rotation) {
    const float right = upright.width - 1 - p.x, below = upright.height - 1 - p.y;
    return std::array<VPointF, 4>{{p, {p.y, right}, {right, below}, {below, p.x}}}[rotation / 90];
}

// ---- Planted points ----------------------------------------------------------------------------

// A black picture with a white dot. The crop of this box is 212 pixels square from (134, 74).
constexpr VSize kSize{480, 360};
constexpr VRect kBox{192, 132, 288, 228};
// The centre of the 8 x 8 dot, which covers columns 272 to 279 and rows 142 to 149.
constexpr VPointF kDot{275.5f, 145.5f};

TestImage dotFrame(int format = kVIFormatNV21, int rotation = 0) {
    demo::Picture picture(kSize.width, kSize.height);
    for (int i = 0; i < 64; ++i) {
        picture.at(272 + i % 8, 142 + i / 8) = {255, 255, 255};
    }
    return frameOf(picture, format, rotation);
}

/// Points that fill a frame, none of them twice.
std::vector<VPointF> scattered(int count) {
    // 29 shares no factor with 75, nor 17 with 73, so a pair repeats only after 75 * 73 = 5475
    // points. All lie between 10 and 85, inside a 96 pixel frame.
    std::vector<VPointF> points(count);
    for (int i = 0; i < count; ++i) {
        points[i] = {10.25f + static_cast<float>(i * 29 % 75),
                     10.5f + static_cast<float>(i * 17 % 73)};
    }
    return points;
}

/// The coarse points are the first template, so the 103-point network sees the crop itself.
std::vector<VPointF> plantedFace() {
    std::vector<VPointF> face = scattered(103);
    // scattered() stays at or above y = 82.5, so 90 puts the chin below all brow points and the
    // face is not taken for an upside-down one.
    for (int i = 6; i <= 12; ++i) {  // the chin lies below the brows
        face[i].y = 90;
    }
    for (int i = 0; i < 4; ++i) {  // the right eye's frame holds the dot
        const VPointF anchor = parts::kRightEyePts[i];
        face[51 + 3 * i] = {anchor.x * 0.3f + 45, anchor.y * 0.3f + 20};
    }
    return face;
}

struct Planted {
    std::vector<VPointF> points;
    int dotChannel = -1;  ///< this point is wherever the input is bright
    // The model's second output, from which a score is 1 minus the doubt. Left empty, the model
    // has no such output.
    Values doubts = {};
    int inputSize = 96;
};

TestModel plant(const std::string& name, const Planted& planted) {
    constexpr int kCells = 48;
    const int count = static_cast<int>(planted.points.size());
    Graph graph;
    const Tensor rgb = graph.input("in", {planted.inputSize, planted.inputSize, 3});
    Tensor maps = graph.constant({kCells, kCells, count}, heatmapsOf(planted.points, 96, kCells));
    if (planted.dotChannel >= 0) {
        Values others(count, 1);
        // Zero wipes the dot channel's planted map, and its route of 20 puts the clipped green
        // input there instead: bright cells reach 0, dark ones stay negative, so the peak lies on
        // the dot. Pooling by 2 brings the 96 pixel input to the 48 cells of the maps.
        others[planted.dotChannel] = 0;
        Table routes(count, {0});
        routes[planted.dotChannel] = {20};
        maps =
            scaleShift(maps, others) + mix(clip(channels(averagePool(rgb, 2), 1), -1, 0), routes);
    }
    graph.output("maps", maps);
    if (!planted.doubts.empty()) {
        graph.constantOutput("doubts", Shape::flat(static_cast<int>(planted.doubts.size())),
                             planted.doubts);
    }
    return {name, graph};
}

/// The needed models, and `own` beside them or in their place.
std::vector<TestModel> plantedModels(std::vector<TestModel> own = {}) {
    // The two 103-point networks plant different doubts, 0.125 and 0.25, so a score of 0.875 or
    // 0.75 tells which one ran.
    static const TestModel kNeeded[] = {
        plant("fo_coarsedet41", {{std::begin(parts::kTotalPts), std::end(parts::kTotalPts)}}),
        plant("fo_coarsedet103_big", {plantedFace(), 101, Values(103, 0.125f)}),
        plant("fo_coarsedet103_small", {plantedFace(), 101, Values(103, 0.25f)}),
        plant("fo_refine_lip", {scattered(20)}), plant("fo_hair_mustang_shelby", {scattered(24)})};
    for (const TestModel& model : kNeeded) {
        // A model in `own` wins over the needed one of the same name.
        if (std::ranges::count(own, model.name, &TestModel::name) == 0) {
            own.push_back(model);
        }
    }
    return own;
}

/// Only the switch named is on.
std::string section(const std::string& switchOn = "") {
    std::string settings;
    // Every switch is written out, so nothing rests on defaults; with an empty `switchOn` all are
    // 0.
    for (const std::string key :
         {"EnRefineEyeBrow", "EnRefineEye", "EnRefineNose", "EnRefineLip", "EnHairlineCalva"}) {
        settings.append("<" + key + ">")
            .append(key == switchOn ? "1" : "0")
            .append("</" + key + ">");
    }
    return abilityXml("EstFaceOutline", settings);
}

TEST(FaceOutline, PlantedPointsComeBackAtTheirSourcePixelsUnderEveryRotation) {
    Host host(section("EnRefineEye"), plantedModels({plant("fo_refine_eye", {scattered(15), 0})}));
    for (const int rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        const TestImage frame = dotFrame(rotation < 180 ? kVIFormatNV21 : kVIFormatNV12, rotation);
        // The same box is sent twice, because with several faces the small network is used; the
        // second face is the one checked.
        const VRect box = boxInFrame(kBox, kSize, rotation);
        const DumpDir dumps;
        ASSERT_EQ(findLandmarks(host, frame.api(), {box, box}, rotation, 1), 0);
        const ZARNObjPts& face = resultOf(host).keyPoints[1];
        ASSERT_TRUE(face.isValid);
        EXPECT_EQ(face.pntNum, 103);
        EXPECT_EQ(face.scores[102], 0.75f) << "several faces get the small network";

        for (const int i : {0, 18, 30, 70, 94, 102}) {
            const auto [x, y] = plantedFace()[i];
            // Pixel 134 starts at 133.5 when centres are whole numbers, and 96 network pixels
            // cover 212 source pixels. Point 0, planted at (10.25, 10.5), is expected near
            // (157.24, 97.79).
            const VPointF upright{133.5f + (x + 0.5f) * 212 / 96, 73.5f + (y + 0.5f) * 212 / 96};
            EXPECT_THAT(face.points[i], IsNear(pointInFrame(upright, kSize, rotation), 0.15)) << i;
        }
        // What the networks saw: the coarse input is upright, and the right eye's is mirrored.
        const VPointF dot = pointInFrame(kDot, kSize, rotation);
        EXPECT_GT(static_cast<uint8_t>(
                      dumps.read("test_corase41_prev_96x96.r8g8b8").at(3 * (32 * 96 + 64))),
                  200);
        // Point 101 follows the dot through the coarse network, where a heatmap cell covers 212 /
        // 48, about 4.4 source pixels. Point 57 comes from the eye network's closer crop and is
        // held to a tighter limit.
        EXPECT_THAT(face.points[101], IsNear(dot, 1.5));
        EXPECT_THAT(face.points[57], IsNear(dot, 0.7));
    }
}

TEST(FaceOutline, TheRimThatAnOddCropLeavesIsBlack) {
    const DumpDir dumps;
    Host host(section(), plantedModels());
    const TestImage frame(kSize, kVIFormatNV21);
    // Full luma and neutral chroma make the whole frame white, so any black in the network's input
    // was added by the crop.
    fillRows(rowsOf(frame), 255);
    fillRows(rowsOf(frame, 1), 128);
    ASSERT_EQ(findLandmarks(host, frame.api(), {kBox, {102, 101, 150, 149}}), 0);
    const std::string seen = dumps.read("test_corase41_prev_96x96.r8g8b8");
    // These are the last three pixels of the top row: one white, two black. The length is given
    // because the string contains zero bytes.
    EXPECT_EQ(seen.substr(3 * 93, 9), std::string("\xFF\xFF\xFF\0\0\0\0\0\0", 9));
}

TEST(FaceOutline, WhatAModelGetsWrongFailsTheCallOrDropsTheFace) {
    // A single face goes through the big 103-point network, so replacing that model reaches the
    // code under test.
    const auto withBig = [](const Planted& planted) {
        return plant("fo_coarsedet103_big", planted);
    };
    const auto lipOf = [](Shape input, Shape output, float logit, Encoding encoding = f32()) {
        Graph graph;
        graph.input("in", input);
        graph.constantOutput("maps", output, {logit}, encoding);
        return TestModel{"fo_refine_lip", graph};
    };
    // The 19 contour points lie above all the others, as in a face standing on its head.
    std::vector<VPointF> upsideDown(103, {48, 80});
    std::fill_n(upsideDown.begin(), 19, VPointF{48, 10});
    std::vector<VPointF> lipless = plantedFace();
    // All 20 lip points, 75 to 94, fall on one spot, which leaves no lip crop that could be mapped
    // back.
    std::fill_n(lipless.begin() + 75, 20, VPointF{40, 40});
    const Values sure(103, 0);
    // Code 3 is for models whose inputs or outputs do not fit, 6 for failures while a face is
    // processed, and 0 for a call that succeeds but drops the face.
    const std::tuple<TestModel, int, const char*> cases[] = {
        {withBig({scattered(102), -1, sure}), 3, "output 0 has channel count 102"},
        {withBig({plantedFace()}), 3, "output 1 is needed"},
        {lipOf({96, 96, 3}, {8, 9, 20}, 0), 3, "model fo_refine_lip does not fit: output 0"},
        {lipOf({96, 96, 3}, {8, 8, 20}, 0, u8()), 3, "output 0 is of type uint8"},
        {lipOf({96, 96, 1}, {8, 8, 20}, 0), 3, "input 0 has channel count 1"},
        {withBig({plantedFace(), -1, Values(102, 0)}), 6, "check cond 'oSize >= ptsNum' failed!"},
        {withBig({plantedFace(), -1, sure, 95}), 6,
         "'HBXResultSuccess == prev(net, partId, srcImg, facePose.points, affProp)'"},
        {withBig({upsideDown, -1, sure}), 0, "bypass judgePointMixByFaceOrt"},
        {withBig({lipless, -1, sure}), 6, "do not inverse"},
        {lipOf({96, 96, 3}, {8, 8, 20}, NAN), 6, "gave a heatmap without numbers"},
        {withBig({plantedFace(), -1, Values(103, 0.96f)}), 0, "pass by allConfi avg 0.05"},
        {withBig({plantedFace(), -1, Values(103, -INFINITY)}), 0, "pass by allConfi avg 0.05"}};
    for (const auto& [model, code, reason] : cases) {
        LogCapture log;
        Host host(section("EnRefineLip"), plantedModels({model}));
        EXPECT_EQ(findLandmarks(host, sceneFrame(), {scene().face()}), code) << reason;
        EXPECT_THAT(log.take(), HasSubstr(reason));
        if (code != 3) {
            EXPECT_FALSE(resultOf(host).isValid || resultOf(host).keyPoints[0].isValid) << reason;
        }
    }
}

// ---- The bundled models ------------------------------------------------------------------------

TEST(FaceOutline, TheBundledModelsFindTheDrawnFeaturesWhicheverWayTheFrameLies) {
    // The ends of the brows, the pupils, the nose, the lips' four ends and the top of the face.
    const std::pair<int, VPointF> features[] = {
        {19, {416, 230}}, {34, {524, 230}}, {97, {438, 252}}, {100, {502, 252}}, {102, {470, 288}},
        {75, {440, 322}}, {78, {470, 310}}, {81, {500, 322}}, {84, {470, 334}},  {114, {465, 170}}};
    const VSize size{1280, 720};
    const demo::Picture picture = scene().draw();
    Host host;
    // The second number is the rotation told to the ability: right for 0 and 270, and -1 for 90
    // and 180, where it must find the rotation itself.
    for (const auto& [rotation, told] : {std::pair{0, 0}, {90, -1}, {180, -1}, {270, 270}}) {
        SCOPED_TRACE(rotation);
        const TestImage frame = frameOf(picture, kVIFormatNV21, rotation);
        ASSERT_EQ(
            findLandmarks(host, frame.api(), {boxInFrame(scene().face(), size, rotation)}, told, 1),
            0);
        const ZARNObjPts& face = resultOf(host).keyPoints[0];
        ASSERT_TRUE(face.isValid);
        // The hairline adds 24 points to the 103. They carry no confidence, so their scores are 0.
        ASSERT_EQ(face.pntNum, 127);
        for (const auto& [index, point] : features) {
            EXPECT_THAT(face.points[index], IsNear(pointInFrame(point, size, rotation), 5))
                << index;
        }
        EXPECT_THAT(std::span(face.partScores, face.partNum), Each(testing::Gt(0.9f)));
        EXPECT_THAT(std::span(face.scores + 103, 24), Each(0));
    }
}

TEST(FaceOutline, BadBoxesAreSkippedAmongAnyNumberOfFaces) {
    LogCapture log;
    Host host;
    // The boxes not replaced below are 3 pixels wide and 100 high, a shape that is refused.
    std::vector<VRect> boxes(34, {400, 200, 403, 300});
    boxes[0] = {-500, -500, -400, -400};  // no roll, so the next face gives the rotation
    boxes[1] = boxes[33] = scene().face();
    boxes[2] = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    boxes[3] = {INT_MAX - 9, 0, INT_MAX, 9};
    boxes[4] = scene().text();  // no skin
    ASSERT_EQ(findLandmarks(host, sceneFrame(), boxes, -1), 0);
    EXPECT_THAT(log.take(),
                AllOf(HasSubstr("faceBox seems invalid! faceBox_ltrb 400  200  403  300"),
                      HasSubstr("pass by allConfi")));
    const ZARNObjPtsData& result = resultOf(host);
    // faceNum counts only the faces found, while results stay at the index of their box. A reader
    // must therefore walk all 34 entries and not stop after faceNum.
    EXPECT_EQ(result.faceNum, 2);
    for (int i = 0; i < 34; ++i) {
        EXPECT_EQ(result.keyPoints[i].isValid, i == 1 || i == 33) << i;
    }
    EXPECT_EQ(result.keyPoints[33].pntNum, 103);
    EXPECT_THAT(result.keyPoints[33].points[97], IsNear(VPointF{438, 252}, 5));
    EXPECT_THAT(result.keyPoints[33].points[126], IsNear(VPointF{}, 0));

    // A box over all of int is no error, but an empty list is, and so is a picture format the
    // ability does not take.
    EXPECT_EQ(findLandmarks(host, sceneFrame(), {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}}), 0);
    EXPECT_EQ(findLandmarks(host, sceneFrame(), {}), 3);
    EXPECT_EQ(findLandmarks(host, dotFrame(kVIFormatB8G8R8).api(), {kBox}), 4);
}

TEST(FaceOutline, ThePropertyAsksForADrawingAfterEachStage) {
    const DumpDir dumps;
    Host host;
    ASSERT_EQ(findLandmarks(host, sceneFrame(), {scene().face()}), 0);
    EXPECT_THAT(dumps.files(), Not(Contains(HasSubstr("_fid_"))));

    setenv("VENDOR_OLMU_ZARN_FOT_DRAW", "1", 1);
    // EXPECT and not ASSERT, so that a failure still reaches unsetenv and the variable does not
    // leak into later tests. The host is already loaded, so the variable has to be noticed at run
    // time.
    EXPECT_EQ(findLandmarks(host, sceneFrame(), {scene().face()}), 0);
    unsetenv("VENDOR_OLMU_ZARN_FOT_DRAW");
    EXPECT_THAT(dumps.files(), Contains(HasSubstr("_fid_0_")).Times(6));
    const std::string drawing = dumps.read("test_refine103_eyebrow_eye_fid_0_1280x720.b8g8r8");
    // The pupil at (438, 252) must carry a pure green mark, in blue, green, red order.
    EXPECT_EQ(drawing.substr(3 * (252 * 1280 + 438), 3), std::string("\0\xFF\0", 3));
}

}  // namespace
}  // namespace zarn::test
