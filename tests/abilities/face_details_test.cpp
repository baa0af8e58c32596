/*
 * Tests three abilities that work on given faces: lip segmentation, face attributes and lighting.
 * A Face holds landmarks and a box in scene coordinates, run() turns a list of them into a
 * request, and the result is read back from the host. Models with constant outputs pin down how
 * raw numbers become masks, tags and error codes. The bundled models run on a drawn scene in four
 * rotations, and dumped files show what the network was given.
 */
#include <climits>
#include <cmath>
#include <cstring>

#include <gmock/gmock.h>

#include "abilities/host.h"
#include "algo/base/records.h"
#include "support/log_capture.h"

namespace zarn::test {
namespace {

using namespace models;
using testing::Each;
using testing::ElementsAre;
using testing::FieldsAre;
using testing::HasSubstr;

constexpr VSize kSceneSize{1280, 720};
constexpr int kRotations[] = {0, 90, 180, 270};

/// A face whose lip landmarks span `lips`, both ends included.
struct Face {
    // All 103 points start at the centre of the lips, then four of them each get one coordinate
    // that fixes a side. The bottom side hangs on index 94, so 95 points are the fewest that
    // describe the lips.
    explicit Face(const VRect& lips = scene().lips()) : points(103, centreOf(lips)) {
        points[75].x = static_cast<float>(lips.left);
        points[81].x = static_cast<float>(lips.right);
        points[78].y = static_cast<float>(lips.top);
        points[94].y = static_cast<float>(lips.bottom);
        points[96] = {438, 252};  // the drawn eyes and nose
        points[99] = {502, 252};
        points[102] = {470, 288};
    }

    // Each side becomes a float before the sum, so boxes reaching INT_MIN or INT_MAX cannot
    // overflow. {100, 200, 139, 219} gives (119.5, 209.5).
    static VPointF centreOf(const VRect& box) {
        return {0.5f * box.left + 0.5f * box.right, 0.5f * box.top + 0.5f * box.bottom};
    }

    template <typename Move>
    Face moved(Move move) const {
        Face face = *this;
        std::ranges::transform(points, face.points.begin(), move);
        return face;
    }

    // Moves the landmarks but not the box. A NaN or infinite offset spreads to that coordinate of
    // every point, which is how the tests make unusable faces.
    Face shifted(float x, float y) const {
        return moved([=](VPointF p) { return VPointF{p.x + x, p.y + y}; });
    }

    // Each point goes through boxInFrame as a box of no size, whose centre is the point itself.
    // Fractions are cut off by the casts, and the coordinates must be finite and fit an int.
    Face inFrame(int rotation) const {
        Face face = moved([=](VPointF p) {
            const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
            return centreOf(boxInFrame({x, y, x, y}, kSceneSize, rotation));
        });
        face.box = boxInFrame(box, kSceneSize, rotation);
        return face;
    }

    // With a count of 0, run() passes a null landmark pointer.
    Face withPoints(int count) const {
        Face face = *this;
        face.points.resize(count);
        return face;
    }

    // For the ability that crops by the box: with no landmarks, only the box can steer the result.
    static Face boxed(const VRect& box) {
        Face face = Face().withPoints(0);
        face.box = box;
        return face;
    }

    std::vector<VPointF> points;
    VRect box = scene().face();
};

/// Face i has the id 70 + i.
template <typename Request = ZARNClsFaceProcParam>
int run(Host& host, uint32_t ability, std::vector<Face> faces, const VImageF& image = sceneFrame(),
        int rotation = 0) {
    // keyPoints borrows from the by-value `faces`, which lives until host.run has returned.
    std::vector<ZARNFaceInfo> infos;
    for (Face& face : faces) {
        infos.push_back({.faceID = 70 + static_cast<int>(infos.size()),
                         .pntNum = static_cast<int>(face.points.size()),
                         .keyPoints = face.points.empty() ? nullptr : face.points.data()});
        setBox(infos.back(), face.box);
    }
    auto request = requestFor<Request>(image, rotation);
    // The pointer to the infos is taken after the loop, because a growing vector may move its
    // elements.
    request.faceNum = static_cast<int>(infos.size());
    request.faces = infos.data();
    return host.run(ability, request);
}

const demo::Picture& drawnScene() {
    static const demo::Picture picture = scene().draw();
    return picture;
}

// ---- Lips --------------------------------------------------------------------------------------

int segmentLips(Host& host, const std::vector<Face>& faces, const VImageF& image = sceneFrame(),
                int rotation = 0) {
    return run<ZARNSegPortraitLipProcParam>(host, kZARNSegPortraitLip, faces, image, rotation);
}

const ZARNObjSegData& lipsOf(const Host& host) {
    return host.get<ZARNObjSegData>(kZARNSegPortraitLip);
}

/// The box of the pixels that are at least half set.
VRect setPart(const VImageF& mask) {
    // The box starts inside out, so the first set pixel replaces every side; a mask with nothing
    // set returns it unchanged. Right and bottom are exclusive, and the bottom needs no max
    // because the rows only go down.
    VRect box{INT_MAX, INT_MAX, 0, 0};
    const Rows<uint8_t> rows = rowsOf(mask);
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            if (rows.row(y)[x] >= 128) {
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                       y + 1};
            }
        }
    }
    return box;
}

// The output ignores the input, so a test decides the network's evidence cell by cell, or with one
// value for the whole grid.
Host lipHost(Shape shape, const Values& evidence) {
    Graph graph;
    graph.input("in", {16, 16, 3});
    graph.constantOutput("out", shape, evidence);
    return {abilityXml("SegPortraitLip"), {{"fo_lip_seg", graph}}};
}

TEST(LipSeg, BoxesFollowTheLandmarksAndLandInTheWholeMask) {
    Host host = lipHost({24, 32, 1}, {1});
    ASSERT_EQ(segmentLips(host, {Face({100, 200, 139, 219})}), 0);
    // The crop reaches half the lips' width beyond them: 39 / 2 = 19.5, so left is 80.5 and top
    // 180.5, cut to 80 and 180. The whole mask scales it by 0.4 across and 0.711 down, as when
    // 1280 x 720 is mapped onto 512 x 512: 80 becomes 32 and 180 becomes 128.
    EXPECT_THAT(setPart(lipsOf(host).mask), FieldsAre(32, 128, 63, 169));

    // The second face hangs over the top right corner and the third spans all of int; both crops
    // must be cut to the frame. All the expected edges are even.
    ASSERT_EQ(segmentLips(host, {Face({100, 200, 139, 219}), Face({1251, -5, 1290, 12}),
                                 Face({INT_MIN, INT_MIN, INT_MAX, INT_MAX})}),
              0);
    const ZARNObjSegData& lips = lipsOf(host);
    ASSERT_THAT((std::pair{lips.isValid, lips.objNum}), FieldsAre(1, 3));
    EXPECT_THAT(boxOf(lips.objMasks[0]), FieldsAre(80, 180, 158, 238));
    EXPECT_THAT(boxOf(lips.objMasks[1]), FieldsAre(1230, 0, 1280, 32));
    EXPECT_THAT(boxOf(lips.objMasks[2]), FieldsAre(0, 0, 1280, 720));
    // The id is the face's place in the request, 2, and not the faceID of 72 that run() gives it.
    const ZARNObjMask& last = lips.objMasks[2];
    EXPECT_THAT((std::tuple{last.isValid, last.id, last.kind}), FieldsAre(1, 2, 1));

    // An empty list is a valid request, and its result must not keep the three objects of the run
    // before.
    ASSERT_EQ(segmentLips(host, {}), 0);
    EXPECT_THAT((std::pair{lipsOf(host).isValid, lipsOf(host).objNum}), FieldsAre(1, 0));
}

TEST(LipSeg, TheMaskIsThresholdedClosedAndSoftened) {
    constexpr float kThreshold = 0.5849626f;
    // The background is the largest float below the threshold and the ten left columns sit exactly
    // on it, so the test fails if the comparison excludes the threshold or the limit drifts.
    Values evidence(24 * 32, std::nextafter(kThreshold, 0.0f));
    for (int y = 0; y < 24; ++y) {
        std::fill_n(&evidence[y * 32], 10, kThreshold);
    }
    // A hole inside the set part must be closed, and a NaN outside it must count as not set.
    evidence[12 * 32 + 4] = 0;
    evidence[12 * 32 + 20] = NAN;
    Host host = lipHost({24, 32, 1}, evidence);
    ASSERT_EQ(segmentLips(host, {Face()}), 0);
    const auto row = rowsOf(lipsOf(host).objMasks[0].mask)[12];
    // Softening averages over three columns: column 9 has two set neighbours of three, 2 * 255 / 3
    // = 170, column 10 has one, 85, and column 11 none. Column 4 is the closed hole.
    EXPECT_THAT((std::array{row[4], row[8], row[9], row[10], row[11], row[20]}),
                ElementsAre(255, 255, 170, 85, 0, 0));
}

TEST(LipSeg, TheBundledModelFindsTheLipsAndLeavesThemUpright) {
    const DumpDir dumps;
    Host host;
    ASSERT_EQ(segmentLips(host, {Face()}), 0);
    EXPECT_GT(overlap(setPart(lipsOf(host).mask), {176, 220, 200, 238}), 0.8f);
    // The list must match exactly, so it is read before the loop below runs the ability again.
    EXPECT_THAT(
        dumps.files(),
        ElementsAre("test_lipseg_blur_fid_0_128x128.gray", "test_lipseg_neti_fid_0_128x128.b8g8r8",
                    "test_lipseg_neto_fid_0_128x128.gray", "test_lipseg_roii_fid_0_120x84.nv21"));

    // One format goes with each rotation, so four runs cover both lists.
    const int formats[] = {kVIFormatB8G8R8, kVIFormatNV12, kVIFormatR8G8B8, kVIFormatNV21};
    for (const int rotation : kRotations) {
        const TestImage frame = frameOf(drawnScene(), formats[rotation / 90], rotation);
        ASSERT_EQ(segmentLips(host, {Face().inFrame(rotation)}, frame.api(), rotation), 0);
        // 60 x 24 pixels in the middle of 120 x 84.
        EXPECT_GT(overlap(setPart(lipsOf(host).objMasks[0].mask), {32, 46, 96, 82}), 0.8f)
            << rotation;
    }
}

TEST(LipSeg, ABadFaceEndsTheCallAfterTheEarlierOnes) {
    Host host = lipHost({24, 32, 1}, {1});
    LogCapture log;
    // In order: no landmarks, one too few to reach index 94, NaN, infinity, lips right of the 1280
    // pixel frame, a coordinate beyond int, and lips without any extent.
    for (const Face& bad : {Face().withPoints(0), Face().withPoints(94), Face().shifted(NAN, 0),
                            Face().shifted(0, INFINITY), Face().shifted(900, 0),
                            Face().shifted(0, -3e9f), Face({50, 50, 50, 50})}) {
        EXPECT_EQ(segmentLips(host, {Face().withPoints(95), bad}), HBXResultInvalidParam);
        EXPECT_THAT(log.take(), HasSubstr("invalid crop region! cropW 0 cropH 0"));
        // The first face's mask stays filled and valid, but the result as a whole is invalid and
        // counts no objects, so callers must look at isValid first.
        const ZARNObjSegData& lips = lipsOf(host);
        EXPECT_THAT((std::array{lips.isValid, lips.objMasks[0].isValid, lips.objMasks[1].isValid}),
                    ElementsAre(0, 1, 0));
        EXPECT_EQ(lips.objNum, 0);
    }
    // Narrower than a pixel of the whole mask.
    EXPECT_NE(segmentLips(host, {Face({1, 1, 1, 2})}), 0);
    for (const int format : {kVIFormatGray, kVIFormatR8G8B8A8}) {
        EXPECT_EQ(segmentLips(host, {Face()}, TestImage(kSceneSize, format).api()),
                  HBXResultUnsupported);
    }
}

TEST(LipSeg, AnOutputOfSeveralChannelsIsRefused) {
    Host host = lipHost({24, 32, 2}, {1});
    EXPECT_EQ(segmentLips(host, {Face()}), HBXResultInvalidParam);
}

// ---- Attributes --------------------------------------------------------------------------------

TestModel logitModel(const char* name, const Table& logits, Encoding output = f32(),
                     Encoding input = f32()) {
    // Output i is named "out" plus i and holds row i of the table whatever the input is, so a
    // test's table index is the model's output index.
    Graph graph;
    graph.input("in", {96, 96, 3}, input);
    for (size_t i = 0; i < logits.size(); ++i) {
        graph.constantOutput(std::string("out").append(std::to_string(i)),
                             Shape::flat(static_cast<int>(logits[i].size())), logits[i], output);
    }
    return {name, graph};
}

Host attrHost(const Table& logits) {
    return {abilityXml("ClsFaceAttr"), {logitModel("face_attr", logits)}};
}

// Ties, and values such as 500 or -300 whose plain exponentials overflow or vanish in a float, are
// here on purpose: a softmax must work from differences to give a finite score.
const Table kAttrLogits = {{-3, 0.2f},       {1, 1}, {0, 0, -200},
                           {0, 200, 500, 0}, {2, 0}, {-300, -200}};

// Works on a copy, so the shared table stays as it is for the other tests.
Table attrLogitsWith(int output, const Values& logits) {
    Table table = kAttrLogits;
    table[output] = logits;
    return table;
}

// The leading 1 is the tag's valid flag, and the last field is left open.
auto IsTag(int type, int value, float score) {
    return FieldsAre(1, type, value, testing::FloatNear(score, 1e-4f), testing::_);
}

std::vector<ZARNTag> tagsOf(const Host& host, uint32_t ability, int face = 0) {
    const ZARNFaceTag& entry = host.get<ZARNObjTagData>(ability).faces[face];
    return {entry.tags, entry.tags + entry.tagNum};
}

TEST(FaceAttr, LogitsBecomeTagsHoweverLargeTheyAre) {
    Host host = attrHost(kAttrLogits);
    ASSERT_EQ(run(host, kZARNClsFaceAttr, {Face()}), 0);
    // Scores of the class outputs are softmax values: {2, 0} gives e^2 / (e^2 + 1) = 0.8808 and a
    // tie of two gives 0.5. The value is not the index of the winning class: {2, 0} is won by
    // class 0 and reads 1.
    EXPECT_THAT(tagsOf(host, kZARNClsFaceAttr),
                ElementsAre(IsTag(3, 3, 0.8825f), IsTag(1, 1, 0.5f), IsTag(4, 1, 0.5f),
                            IsTag(2, 4, 1), IsTag(0, 1, 0.8808f), IsTag(5, 1, 1)));
}

TEST(FaceAttr, ASaturatedSkinOutputIsTheLastBucket) {
    Host host = attrHost(attrLogitsWith(0, {100}));
    ASSERT_EQ(run(host, kZARNClsFaceAttr, {Face()}), 0);
    EXPECT_THAT(tagsOf(host, kZARNClsFaceAttr).at(0), IsTag(3, 5, 0.8825f));
}

TEST(FaceAttr, FacesWithoutUsableLandmarksAreSkipped) {
    Host host = attrHost(kAttrLogits);
    // Unlike in lip segmentation, an unusable face is skipped and the call goes on. All 103
    // landmarks are needed, so 102 are too few.
    ASSERT_EQ(run(host, kZARNClsFaceAttr,
                  {Face().withPoints(0), Face().withPoints(102), Face().shifted(NAN, 0),
                   Face().shifted(0, -INFINITY), Face().shifted(3e9f, 0), Face()}),
              0);
    const auto& data = host.get<ZARNObjTagData>(kZARNClsFaceAttr);
    // Skipped faces still count and keep their places, so the good one is entry 5 with the id 70 +
    // 5.
    ASSERT_THAT((std::pair{data.isValid, data.faceNum}), FieldsAre(1, 6));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(data.faces[i].isValid, i == 5) << i;
    }
    EXPECT_EQ(data.faces[5].faceID, 75);

    // These landmarks are finite but all in one place, which fails the call instead of skipping
    // the face. The face before it stays filled in.
    const Face dot = Face().moved([](VPointF) { return VPointF{9, 9}; });
    EXPECT_EQ(run(host, kZARNClsFaceAttr, {Face(), dot}), HBXResultInvalidParam);
    EXPECT_FALSE(host.get<ZARNObjTagData>(kZARNClsFaceAttr).isValid);
    EXPECT_TRUE(host.get<ZARNObjTagData>(kZARNClsFaceAttr).faces[0].isValid);
}

TEST(FaceAttr, OutputsThatAreNotFiniteSkipTheFace) {
    // The infinity sits in the last output, so tags from earlier outputs must not remain valid
    // once a later one fails.
    for (const Table& logits : {attrLogitsWith(0, {NAN}), attrLogitsWith(5, {0, INFINITY})}) {
        Host host = attrHost(logits);
        ASSERT_EQ(run(host, kZARNClsFaceAttr, {Face()}), 0);
        const ZARNFaceTag& entry = host.get<ZARNObjTagData>(kZARNClsFaceAttr).faces[0];
        EXPECT_FALSE(entry.isValid || entry.tags[0].isValid);
    }
}

TEST(FaceAttr, TooManyClassesOrTooFewOutputsAreRefused) {
    // Output 1 has two classes, so a third is refused, and so is a model with five outputs where
    // six are read.
    for (const Table& logits : {attrLogitsWith(1, {0, 0, 1}), Table(5, {0, 0})}) {
        Host host = attrHost(logits);
        EXPECT_EQ(run(host, kZARNClsFaceAttr, {Face()}), HBXResultInvalidParam);
    }
}

TEST(FaceAttr, TheNetworkSeesAnUprightFaceAndBlackBeyondTheFrame) {
    const DumpDir dumps;
    // Reads one pixel of the dumped network input: three packed bytes in blue, green, red order,
    // so (32, 28) starts at (28 * 96 + 32) * 3 = 8160.
    const auto pixel = [&](const std::string& face, int x, int y) {
        const std::string bgr =
            dumps.read("test_faceAttr_netInputU8_fram__fid_" + face + "_96x96.b8g8r8");
        Pixel3 value;
        std::memcpy(value.data(), &bgr.at((y * 96 + x) * 3), 3);
        return value;
    };
    Host host;
    for (const int rotation : kRotations) {
        const TestImage frame = frameOf(drawnScene(), kVIFormatNV21, rotation);
        // The shift comes before the turn, so it is always towards the scene's left. It puts the
        // nose at x = 470 - 470 = 0 and half the face outside the frame.
        const Face atTheEdge = Face().shifted(-470, 0).inFrame(rotation);
        // No rotation is passed, so the upright crop has to come from the landmarks.
        ASSERT_EQ(run(host, kZARNClsFaceAttr, {Face().inFrame(rotation), atTheEdge}, frame.api()),
                  0);
        EXPECT_THAT(pixel("0", 32, 28), Each(testing::Lt(40))) << "a pupil at " << rotation;
        EXPECT_THAT(pixel("0", 48, 68),
                    ElementsAre(testing::Lt(80), testing::Lt(60), testing::Gt(180)))
            << "the lips at " << rotation;
        EXPECT_THAT(pixel("1", 20, 50), Each(0));
        EXPECT_EQ(tagsOf(host, kZARNClsFaceAttr, 0).at(4).value, 1);
        EXPECT_EQ(tagsOf(host, kZARNClsFaceAttr, 1).at(4).value, 0);
    }
}

// ---- Lighting ----------------------------------------------------------------------------------

const Table kLightLogits = {{1, 2, 3}, {0, 0, 0, 0, 1}, {2, 2}, {0, 0, 0, 0, 0, 1}, {0, 0, 0, 1},
                            {-2, -1},  {0, 1},          {1, 0}, {0, 1, 0}};

Host lightHost(const std::vector<int>& heads, const TestModel& model,
               const std::string& ratios = "0.5 0.5 0.5 0.5") {
    // The selectors keep the order of `heads`, which is also the order of the tags.
    std::string xml = "<ClsSelector>";
    for (const int head : heads) {
        xml.append("<selector subId='").append(std::to_string(head)).append("'/>");
    }
    xml += "</ClsSelector><FaceExpandRatio>" + ratios + "</FaceExpandRatio>";
    return {abilityXml("ClsFacePllm", xml), {model}};
}

TEST(Pllm, TheSelectedOutputsOfAnyTypeBecomeTags) {
    constexpr float kOne = 0.7311f;
    // The logits are small whole numbers that scales of 0.25, 0.5 and 1 hold exactly, so one set
    // of expected tags fits every type.
    for (const Encoding type : {f32(), i8(0.5f, 3), u8(0.25f, 126), i16(0.5f, -9), u16(1, 32767)}) {
        // The tenth selector is one more than there are outputs.
        Host host =
            lightHost({8, 0, 1, 2, 3, 4, 5, 6, 7, 99}, logitModel("pllm_face", kLightLogits, type));
        ASSERT_EQ(run(host, kZARNClsFacePllm, {Face(), Face()}), 0);
        // Here the score is the sigmoid of the best logit alone: {0, 1, 0} gives 0.7311, where a
        // softmax would give 0.576, and {-2, -1} gives 1 - 0.7311. Output 0 yields a blank tag
        // that keeps its place, and the tenth selector adds none.
        EXPECT_THAT(
            tagsOf(host, kZARNClsFacePllm, 1),
            ElementsAre(IsTag(10, 2, kOne), FieldsAre(0, 0, 0, 0, testing::_), IsTag(6, 0, kOne),
                        IsTag(7, 0, 0.8808f), IsTag(3, 5, kOne), IsTag(2, 5, kOne),
                        IsTag(0, 1, 1 - kOne), IsTag(8, 1, kOne), IsTag(9, 0, kOne)));
        EXPECT_EQ(host.get<ZARNObjTagData>(kZARNClsFacePllm).faces[1].faceID, 71);
    }
}

TEST(Pllm, TheCropsWeightsTurnWithTheDevice) {
    // The four ratios differ, so weights applied to the wrong side after a turn would show.
    Host host = lightHost({1}, logitModel("pllm_face", kLightLogits), "0.25 0.5 0.75 1");
    LogCapture log(4);
    // The crop is 200 x 160 each time, twice the 100 x 80 box, and only its place follows the
    // rotation; -1 acts like 0. The log pads numbers to five characters, so the spaces matter.
    const std::pair<int, const char*> cases[] = {{0, "74   150  274  310"},
                                                 {-1, "74   150  274  310"},
                                                 {90, "150  40   350  200"},
                                                 {180, "24   110  224  270"},
                                                 {270, "100  80   300  240"}};
    for (const auto& [rotation, box] : cases) {
        ASSERT_EQ(run(host, kZARNClsFacePllm, {Face::boxed({100, 100, 200, 180})}, sceneFrame(),
                      rotation),
                  0);
        EXPECT_THAT(log.take(), HasSubstr(std::string("dstBox_ltfb ") + box));
    }
}

// Runs a frame of one colour through a model whose input has the given type, and compares the last
// pixel of the dumped tensor. The size check comes first, so that reading from the end stays in
// bounds.
template <typename T>
void expectInputOfOneColour(Encoding type, std::array<T, 3> expected) {
    const DumpDir dumps;
    Host host = lightHost({1}, logitModel("pllm_face", kLightLogits, f32(), type));
    const TestImage frame({64, 48}, kVIFormatR8G8B8);
    fillRows(rowsOf<Pixel3>(frame), {255, 51, 0});
    ASSERT_EQ(run(host, kZARNClsFacePllm, {Face::boxed({0, 0, 40, 40})}, frame.api()), 0);
    const std::string bytes = dumps.read("test_face_net_in_0.bin");
    std::array<T, 3> last;
    ASSERT_EQ(bytes.size(), 96 * 96 * sizeof last);
    std::memcpy(&last, &bytes[bytes.size() - sizeof last], sizeof last);
    EXPECT_EQ(last, expected);
}

TEST(Pllm, TheInputIsBlueFirstInItsOwnType) {
    // Blue 0, green 51 and red 255 map to -1, 51 / 127.5 - 1 = -0.6 and 1 as floats, to v - 128 as
    // int8, and to v * 257 as uint16.
    expectInputOfOneColour<float>(f32(), {-1, -0.6f, 1});
    expectInputOfOneColour<int8_t>(i8(), {-128, -77, 127});
    expectInputOfOneColour<uint16_t>(u16(), {0, 13107, 65535});
}

TEST(Pllm, ABoxWithNothingToCropEndsTheCall) {
    const DumpDir dumps;
    Host host = lightHost({1}, logitModel("pllm_face", kLightLogits));
    // This box's width does not fit an int, yet it must be cropped normally, as the valid first
    // face below shows.
    const Face everything = Face::boxed({INT_MIN, INT_MIN, INT_MAX, INT_MAX});
    LogCapture log;
    // An empty box, an inverted one, one left of the frame, one far to its right, and one whose
    // right minus left overflows an int.
    for (const VRect& box : {VRect{}, VRect{200, 200, 100, 100}, VRect{-90, 0, -70, 20},
                             VRect{INT_MAX - 9, 0, INT_MAX, 9}, VRect{INT_MAX, 0, INT_MIN, 9}}) {
        EXPECT_EQ(run(host, kZARNClsFacePllm, {everything, Face::boxed(box)}),
                  HBXResultInvalidParam);
        EXPECT_THAT(log.take(), HasSubstr("algo->process failed! ret 3"));
        const auto& data = host.get<ZARNObjTagData>(kZARNClsFacePllm);
        EXPECT_THAT((std::array{data.isValid, data.faces[0].isValid, data.faces[1].isValid}),
                    ElementsAre(0, 1, 0));
    }
}

TEST(Pllm, WhatLiesBeyondTheTablesIsRefused) {
    // The rows are the selected output, the model's outputs and the expected log text. Table(2,
    // {0, 1}) has outputs 0 and 1 only, so selecting 2 finds nothing.
    const std::tuple<int, Table, const char*> cases[] = {
        {9, Table(10, {0, 1}),
         "the configuration selects output 9, but only outputs 0 to 8 have a meaning"},
        {2, Table(2, {0, 1}), "does not fit"},
        {2, Table(3, {0, 0, 1}), "output 2 has channel count 3"},
        {2, Table(3, {0, NAN}), "light_source is not finite"}};
    for (const auto& [head, logits, reason] : cases) {
        Host host = lightHost({head}, logitModel("pllm_face", logits));
        LogCapture log;
        EXPECT_EQ(run(host, kZARNClsFacePllm, {Face()}), HBXResultInvalidParam);
        EXPECT_THAT(log.take(), HasSubstr(reason));
    }
}

TEST(Pllm, TheBundledModelSeesLightFromTheLeftHoweverTheFrameLies) {
    Host host;
    ASSERT_EQ(run(host, kZARNClsFacePllm, {Face()}), 0);
    EXPECT_EQ(tagsOf(host, kZARNClsFacePllm).at(0).value, 0);

    // A copy, since drawnScene() hands out one picture shared by the tests.
    demo::Picture picture = drawnScene();
    const VRect face = scene().face();
    for (int y = face.top; y < face.bottom; ++y) {
        // Only the face's right half is changed, so the light then seems to come from the left and
        // the tag goes from 0 to 1.
        for (int x = (face.left + face.right) / 2; x < face.right; ++x) {
            picture.at(x, y) = demo::blend(picture.at(x, y), {}, 0.2f);
        }
    }
    for (const int rotation : kRotations) {
        const TestImage frame = frameOf(picture, kVIFormatNV12, rotation);
        ASSERT_EQ(run(host, kZARNClsFacePllm, {Face().inFrame(rotation)}, frame.api(), rotation),
                  0);
        EXPECT_EQ(tagsOf(host, kZARNClsFacePllm).at(0).value, 1) << rotation;
    }
}

}  // namespace
}  // namespace zarn::test
