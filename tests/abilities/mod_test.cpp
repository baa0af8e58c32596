#include <gmock/gmock.h>

#include "abilities/host.h"
#include "algo/base/records.h"
#include "algo/mod/compiled_models.h"
#include "support/log_capture.h"

namespace zarn::test {
namespace {

using namespace models;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr VSize kHd{1280, 720};
const std::string kDetSection = abilityXml("DetMod");

std::span<const ZARNObj> objectsOf(const Host& host) {
    const auto& record = host.get<ZARNObjData>(kZARNDetMod);
    return {record.objs, static_cast<size_t>(record.objNum)};
}

void expectObjects(const Host& host, const std::vector<VRect>& boxByType) {
    const std::span<const ZARNObj> objects = objectsOf(host);
    ASSERT_EQ(objects.size(), boxByType.size());
    for (int type = 0; type < std::ssize(objects); ++type) {
        EXPECT_TRUE(objects[type].isValid);
        EXPECT_EQ(objects[type].type, type);
        EXPECT_GT(overlap(boxOf(objects[type]), boxByType[type]), 0.85f)
            << type << ": " << rectToString(boxOf(objects[type]));
    }
}

/// A one-angle detector on grids of 4 x 4. In the first grid of `triple`, every cell points at one
/// box of class `classIndex`: centred on (0.375, 0.5625), and 0.243 wide by 0.125 high.
struct PlantedDetector {
    Encoding pixels = f32();
    Encoding values = f32();
    Shape input{64, 64, 3};
    int triple = 3;
    int classIndex = 2;
    int outputNum = 18;
    std::function<void(int index, Shape&, Encoding&)> change = [](int, Shape&, Encoding&) {};

    Values contentOf(int index) const {
        if (index / 3 != triple) {
            return {-1};
        }
        Values content;
        for (int cell = 0; cell < 16; ++cell) {
            Values classes(3);
            classes[classIndex] = 1;
            const Values members[] = {{1.5f - cell % 4, 2.25f - cell / 4, 0, -0.65f}, {3}, classes};
            std::ranges::copy(members[index % 3], std::back_inserter(content));
        }
        return content;
    }

    operator TestModel() const {
        Graph graph;
        graph.input("in", input, pixels);
        for (int index = 0; index < outputNum; ++index) {
            Shape shape{4, 4, std::array{4, 1, 3}[index % 3]};
            Encoding encoding = values;
            change(index, shape, encoding);
            graph.constantOutput("out" + std::to_string(index), shape, contentOf(index), encoding);
        }
        return {"mod_capture", graph};
    }
};

TEST(DetMod, APlantedBoxComesBackAtItsSourcePixelsUnderEveryRotation) {
    // An upright 400 x 200 picture fills the middle half of the input's rows.
    constexpr VSize kUpright{400, 200};
    constexpr VRect kPet{101, 100, 199, 150};
    const PlantedDetector detectors[] = {
        {}, {.pixels = u8(), .values = u8(0.05f, 100)}, {.pixels = i8(), .values = i8(0.05f, -9)}};
    for (const PlantedDetector& detector : detectors) {
        Host host(kDetSection, {detector});
        for (const int rotation : {0, 90, 180, 270}) {
            const TestImage frame(turned(kUpright, rotation), kVIFormatNV21);
            ASSERT_EQ(host.run(kZARNDetMod, requestFor(frame.api(), rotation)), 0);
            ASSERT_EQ(objectsOf(host).size(), 1);
            const ZARNObj& pet = objectsOf(host)[0];
            const VRect expected = boxInFrame(kPet, kUpright, rotation);
            EXPECT_EQ(pet.type, kZARNObjPet);
            EXPECT_NEAR(pet.l, expected.left, 1) << rotation;
            EXPECT_NEAR(pet.t, expected.top, 1) << rotation;
            EXPECT_NEAR(pet.r, expected.right, 1) << rotation;
            EXPECT_NEAR(pet.b, expected.bottom, 1) << rotation;
        }
    }
}

TEST(DetMod, EachVerifierKeepsWhatItSeesAndDropsTheRest) {
    const struct {
        int triple, classIndex;
        Pixel3 colour;
        const char* dump;
    } cases[] = {{0, 0, {228, 172, 140}, "test_verifier_face_net_in_64x64.b8g8r8"},
                 {4, 1, {84, 48, 24}, "test_verifier_head_net_in_64x64.b8g8r8"},
                 {5, 0, {150, 50, 160}, "test_verifier_body_net_in_64x64.b8g8r8"}};
    for (const auto& [triple, classIndex, colour, dump] : cases) {
        const DumpDir dumps;
        Host host(kDetSection, {PlantedDetector{.triple = triple, .classIndex = classIndex}});
        const TestImage frame({400, 200}, kVIFormatR8G8B8);
        ASSERT_EQ(host.run(kZARNDetMod, requestFor(frame.api())), 0);
        EXPECT_EQ(objectsOf(host).size(), 0) << dump;
        EXPECT_FALSE(host.get<ZARNObjData>(kZARNDetMod).isValid);

        fillRows(rowsOf<Pixel3>(crop(frame, {100, 100, 200, 150})), colour);
        ASSERT_EQ(host.run(kZARNDetMod, requestFor(frame.api())), 0);
        EXPECT_EQ(objectsOf(host).size(), 1) << dump;
        EXPECT_THAT(dumps.files(), ElementsAre("test_det_net_in_64x64.b8g8r8", dump));
    }
}

TEST(DetMod, BothBundledDetectorsFindThePersonHoweverTheFrameLies) {
    Host host;
    for (const VSize size : {kHd, VSize{1920, 1080}}) {
        const demo::Scene drawn(size.width, size.height);
        const demo::Picture picture = drawn.draw();
        const std::pair<int, int> frames[] = {{0, kVIFormatNV21},
                                              {90, kVIFormatNV12},
                                              {180, kVIFormatB8G8R8},
                                              {270, kVIFormatR8G8B8}};
        for (const auto& [rotation, format] : frames) {
            SCOPED_TRACE(testing::Message() << size.height << "p turned by " << rotation);
            const TestImage frame = frameOf(picture, format, rotation);
            const VRect face = boxInFrame(drawn.face(), size, rotation);
            ASSERT_EQ(host.run(kZARNDetMod, requestFor(frame.api(), rotation)), 0);
            expectObjects(host, {face, boxInFrame(drawn.head(), size, rotation),
                                 boxInFrame(drawn.person(), size, rotation)});
            ASSERT_EQ(host.run(kZARNDetMod, requestFor(frame.api(), rotation ? -1 : 45)), 0);
            expectObjects(host, {face});
        }
    }
}

TEST(DetMod, WithoutAConfiguredModelItFindsFacesOnlyLargestFirst) {
    constexpr VRect kFaces[] = {{900, 300, 1180, 640}, {100, 100, 220, 240}};
    const TestImage frame(kHd, kVIFormatR8G8B8);
    for (const VRect& face : kFaces) {
        fillRows(rowsOf<Pixel3>(crop(frame, face)), {228, 172, 140});
    }
    Host host(kDetSection, {});
    ASSERT_EQ(host.run(kZARNDetMod, requestFor(frame.api(), 90)), 0);
    ASSERT_EQ(objectsOf(host).size(), 2);
    EXPECT_GT(overlap(boxOf(objectsOf(host)[0]), kFaces[0]), 0.7f);
    EXPECT_GT(overlap(boxOf(objectsOf(host)[1]), kFaces[1]), 0.7f);
}

TEST(DetMod, ADetectorThatDoesNotFitIsRefused) {
    const auto with = [](int output, Shape other, Encoding type = f32()) {
        return PlantedDetector{.change = [=](int index, Shape& shape, Encoding& encoding) {
            if (index == output) {
                shape = other;
                encoding = type;
            }
        }};
    };
    const std::tuple<PlantedDetector, int, const char*> cases[] = {
        {{.input = {32, 64, 3}}, 3, "input 0 is 64x32, needs to be square"},
        {{.pixels = u16()}, 3, "input 0 is of type uint16"},
        {{.outputNum = 17}, 3, "output 17 is needed"},
        {with(3, {4, 4, 3}), 3, "output 3 has channel count 3"},
        {with(7, {3, 4, 1}), 3, "output 7 has height 3, needs 4"},
        {with(14, {4, 4, 4}), 3, "output 14 has channel count 4"},
        {with(16, {4, 4, 1}, u8()), 3, "output 16 is of type uint8, needs float32"},
        {{.values = u16()}, 4, "Unsupported oOuff type 4"}};
    for (const auto& [detector, code, reason] : cases) {
        LogCapture log;
        Host host(kDetSection, {detector});
        EXPECT_EQ(host.run(kZARNDetMod, requestFor(TestImage({8, 8}, kVIFormatNV21).api())), code);
        EXPECT_THAT(log.take(),
                    AllOf(HasSubstr(reason), HasSubstr(code == 3 ? "mFaceDetect1Angle.load failed!"
                                                                 : "detect failed! ret 4")));
    }
}

TEST(DetMod, AwkwardFramesAreServedOrRefusedAndTheNextCallWorks) {
    LogCapture log;
    Host host;
    const std::tuple<VSize, int, bool> frames[] = {{{64, 64}, kVIFormatGray, false},
                                                   {{4000, 2}, kVIFormatNV21, false},
                                                   {{1, 1}, kVIFormatB8G8R8, true},
                                                   {{333, 111}, kVIFormatNV12, false},
                                                   {{333, 111}, kVIFormatR8G8B8, true}};
    for (const auto& [size, format, isServed] : frames) {
        const TestImage frame = TestImage(size, format).randomize();
        EXPECT_EQ(host.run(kZARNDetMod, requestFor(frame.api(), 270)) == 0, isServed) << size.width;
    }
}

TEST(CompiledModels, AReplacementWithTooFewValuesIsRefusedAndUnloaded) {
    Graph graph;
    graph.input("data", {8, 8, 3}, u8());
    graph.constantOutput("a", Shape::flat(1), {0}, i8());
    graph.constantOutput("b", Shape::flat(2), {0}, i8());
    const std::string file = graph.serialize();
    const ModelDesc desc = describeCompiledModel(
        "Short", Inference::kInt8, {reinterpret_cast<const uint8_t*>(file.data()), file.size()},
        {"b", "a"});

    LogCapture log;
    Net net;
    EXPECT_EQ(loadInt8Model(net, desc, {1, 2}), 3);
    EXPECT_THAT(log.take(), HasSubstr("model Short does not fit: output 1 has element count 1"));
    EXPECT_FALSE(net.isLoaded());
    EXPECT_EQ(loadInt8Model(net, desc, {2, 1}), 0);
}

// ---- Pose --------------------------------------------------------------------------------------

int runPose(Host& host, const VImageF& image, int rotation, std::vector<VRect> faces) {
    auto request = requestFor<ZARNDetFacePoseProcParam>(image, rotation);
    request.faceNum = static_cast<int>(faces.size());
    request.faceBoxes = faces.data();
    return host.run(kZARNDetFacePose, request);
}

const ZARNFacePose& poseOf(const Host& host, int face = 0) {
    return host.get<ZARNObjPoseData>(kZARNDetFacePose).facePoses[face];
}

const ZARNObj& maskOf(const Host& host) {
    return host.get<ZARNObjData>(kZARNKeyFaceMaskBoxes).objs[0];
}

/// The scene with its face turned anticlockwise about its centre.
demo::Picture sceneWithTiltedFace(float degrees) {
    const demo::Picture upright = scene().draw();
    demo::Picture tilted = upright;
    const VRect face = scene().face();
    const int centreX = (face.left + face.right) / 2, centreY = (face.top + face.bottom) / 2;
    const float sine = std::sin(degrees * M_PIf / 180), cosine = std::cos(degrees * M_PIf / 180);
    for (int y = -150; y < 150; ++y) {
        for (int x = -150; x < 150; ++x) {
            tilted.at(centreX + x, centreY + y) =
                upright.at(centreX + x * cosine - y * sine, centreY + x * sine + y * cosine);
        }
    }
    return tilted;
}

TEST(DetFacePose, TheRollFollowsATiltedFaceWithAndWithoutARotation) {
    Host host;
    const demo::Picture picture = sceneWithTiltedFace(20);
    for (const int rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        const TestImage frame =
            frameOf(picture, rotation ? kVIFormatNV21 : kVIFormatB8G8R8, rotation);
        const VRect face = boxInFrame(scene().face(), kHd, rotation);
        ASSERT_EQ(runPose(host, frame.api(), -1, {face}), 0);
        EXPECT_NEAR(poseOf(host).roll, rotation + 20, 4);
        ASSERT_EQ(runPose(host, frame.api(), rotation, {face}), 0);
        EXPECT_NEAR(poseOf(host).roll, rotation == 180 ? 160 : rotation + 20, 4);
        EXPECT_TRUE(poseOf(host).isValid);
        EXPECT_NEAR(poseOf(host).yaw, 0, 5);
        EXPECT_NEAR(poseOf(host).pitch, 0, 5);
        EXPECT_FALSE(maskOf(host).isValid);
    }
}

TEST(DetFacePose, AFaceWithCoveredLipsGetsAMaskBox) {
    const TestImage frame = frameOf(scene().draw(), kVIFormatR8G8B8);
    fillRows(rowsOf<Pixel3>(crop(frame, {420, 300, 520, 345})), {120, 200, 200});
    const DumpDir dumps;
    Host host;
    ASSERT_EQ(runPose(host, frame.api(), 0, {scene().face()}), 0);
    EXPECT_TRUE(maskOf(host).isValid);
    EXPECT_GT(maskOf(host).score, 0.9f);
    EXPECT_GT(overlap(boxOf(maskOf(host)), {390, 260, 550, 380}), 0.95f);
    EXPECT_THAT(dumps.files(), ElementsAre("test_face_roll_net_in_64x64.b8g8r8",
                                           "test_pose_mask_net_in_64x64.b8g8r8"));
}

TEST(DetFacePose, AnyNumberOfFacesWorksAndABadOneStaysInvalid) {
    LogCapture log;
    Host host;
    std::vector<VRect> faces(40, scene().face());
    faces[1] = {2000, 0, 2100, 100};
    faces[35] = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    ASSERT_EQ(runPose(host, sceneFrame(), 0, faces), 0);
    EXPECT_THAT(log.take(), HasSubstr("proc failed! ret 3"));
    EXPECT_EQ(host.get<ZARNObjPoseData>(kZARNDetFacePose).faceNum, 40);
    EXPECT_TRUE(host.get<ZARNObjData>(kZARNKeyFaceMaskBoxes).isValid);
    for (int i = 0; i < 40; ++i) {
        const bool isBad = i == 1 || i == 35;
        EXPECT_EQ(poseOf(host, i).isValid, !isBad) << i;
        EXPECT_EQ(poseOf(host, i).roll, isBad ? 0 : poseOf(host).roll) << i;
    }

    ASSERT_EQ(runPose(host, sceneFrame(), 0, {}), 0);
    EXPECT_FALSE(host.get<ZARNObjPoseData>(kZARNDetFacePose).isValid);
}

}  // namespace
}  // namespace zarn::test
