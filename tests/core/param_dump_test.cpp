#include <cmath>
#include <cstdlib>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "core/test_platform.h"
#include "support/log_capture.h"

namespace zarn::test {
namespace {

using Json = nlohmann::ordered_json;
using testing::HasSubstr;

class ParamDump : public EchoPlatform {
protected:
    void SetUp() override {
        EchoPlatform::SetUp();
        setenv("VENDOR_OLMU_ZARN_DUMP_ENABLE", "1", 1);
        const std::string path = mDumps.path();
        const ZARNClientParam param{"a \"user\" \xff", path.c_str(), "p", {}, 2};
        mClient = open(7)->createClient(&param);
    }

    void TearDown() override { unsetenv("VENDOR_OLMU_ZARN_DUMP_ENABLE"); }

    /// The file that a call leaves, with the dump folder taken out of its texts.
    Json dumpOf(uint32_t id, const void* request) {
        mClient->run(id, request);
        std::string text = mDumps.read("p_param.json");
        const std::string folder = mDumps.path();
        for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder)) {
            text.erase(at, folder.size());
        }
        return Json::parse(text);
    }

    /// Compares the members, and their order, that follow the three which all requests have.
    template <typename Request>
    void expectNode(uint32_t id, const char* name, Request request, const char* members) {
        request.uiZoomRatio = 0.1f;
        request.devRotation = 270;
        Json expected = {{"ability", id}, {"uiZoomRatio", 0.1}, {"devRotation", 270}};
        expected.update(Json::parse(members));
        EXPECT_EQ(dumpOf(id, &request)[name].dump(), expected.dump());
    }

    LogCapture mLog;
    DumpDir mDumps;
    Client* mClient = nullptr;
    VImageF mImage = mFrame.api();
};

TEST_F(ParamDump, NamesTheSessionAndTheClientEvenForAnUnknownAbility) {
    Json file = dumpOf(0xabc, &mRequest);
    EXPECT_THAT(mLog.take(), HasSubstr("unsupport ability 0xabc"));
    EXPECT_EQ(file["ZARNClientParam"]["client"], testing::PrintToString<void*>(mClient));
    EXPECT_EQ(file["ZARNClientParam"].erase("client") + file["ZARNSessionParam"].erase("session"),
              2u);
    EXPECT_EQ(file, Json::parse(R"({
        "ZARNSessionParam": {"sessionType": 7, "sessionName": "a session of the core's tests"},
        "ZARNClientParam": {"username": "a \"user\" \ufffd", "dumpPath": "", "dumpPrefix": "p",
                            "debugLevel": 2, "dumpEnable": 1}})"));
}

TEST_F(ParamDump, AClientWithoutADumpPathWritesNothing) {
    const ZARNClientParam param{"quiet"};
    EXPECT_NE(open()->createClient(&param)->run(kZARNDetMod, &mRequest), nullptr);
    EXPECT_THAT(mDumps.files(), testing::IsEmpty());
}

TEST_F(ParamDump, ImageRequests) {
    expectNode(kZARNDetMod, "ZARNCommProcParam", mRequest, R"({"srcImg": "/p_srcImg_8x6.nv21"})");
    EXPECT_EQ(mDumps.read("p_srcImg_8x6.nv21").size(), 72u);
    expectNode(kZARNSegMatting, "ZARNSegMattingProcParam",
               ZARNSegMattingProcParam{.segImg = mImage, .segImgType = 4},
               R"({"segImgType": 4, "srcImg": "", "segImg": "/p_segImg_8x6.nv21"})");
    expectNode(kZARNDepBino, "ZARNDepBinoProcParam", ZARNDepBinoProcParam{.deputyImg = mImage},
               R"({"masterImg": "", "deputyImg": "/p_deputyImg_8x6.nv21"})");
    expectNode(
        kZARNEstMotion, "ZARNEstMotionProcParam",
        ZARNEstMotionProcParam{.masterFrame = {mImage, 5'000'000'000, 1.5, 2.5, {1, 2, 3, 4}},
                               .originImgSize = {40, 30},
                               .prevDeltaEvSafe = NAN,
                               .seamlessMode = 1},
        R"({"originImgSize": [40, 30], "prevDeltaEvSafe": null, "seamlessMode": 1,
                   "masterFrame": {"srcImg": "/p_masterFrame_8x6.nv21", "timestamp": 5000000000,
                                   "adrcGain": 1.5, "analogGain": 2.5, "attentArea": [1, 2, 3, 4]},
                   "deputyFrame": {"srcImg": "", "timestamp": 0, "adrcGain": 0.0,
                                   "analogGain": 0.0, "attentArea": [0, 0, 0, 0]}})");
}

TEST_F(ParamDump, FaceRequests) {
    VPointF points[] = {{1.5, 2.5}, {3.5, INFINITY}};
    ZARNFaceInfo faces[] = {{11, 1, 2, 3, 4, {}, 5, nullptr}, {12, 5, 6, 7, 8, {}, 2, points}};
    expectNode(kZARNClsFaceAttr, "ZARNClsFaceProcParam",
               ZARNClsFaceProcParam{.faceNum = 2, .faces = faces},
               R"({"faceNum": 2, "faceID": 11, "face_0": [1, 2, 3, 4], "faceID_1": 12,
                   "face_1": [5, 6, 7, 8], "keyPoint1": [1.5, 2.5, 3.5, null], "srcImg": ""})");
    expectNode(kZARNSegPortraitLip, "ZARNSegPortraitLipProcParam",
               ZARNSegPortraitLipProcParam{.procType = 6, .faceNum = 2},
               R"({"procType": 6, "faceNum": 2, "srcImg": ""})");
    VRect box{1, 2, 3, 4};
    expectNode(kZARNDetFaceOutline, "ZARNDetFaceOutlineProcParam",
               ZARNDetFaceOutlineProcParam{.enHairline = 1, .faceNum = 1, .faceBoxes = &box},
               R"({"enHairline": 1, "faceNum": 1, "face0": [1, 2, 3, 4], "srcImg": ""})");
    mImage.stride[0] = -8;
    expectNode(kZARNDetFacePose, "ZARNDetFacePoseProcParam",
               ZARNDetFacePoseProcParam{.srcImg = mImage, .faceNum = 3},
               R"({"faceNum": 3, "srcImg": ""})");
}

TEST_F(ParamDump, PortraitRequests) {
    ZARNObjInfo object{1, 2, 3, 4, 5};
    expectNode(kZARNSegPortrait, "ZARNSegPortraitProcParam",
               ZARNSegPortraitProcParam{.objNum = 1, .objInfos = &object},
               R"({"objNum": 1, "objtype_0": 1, "objbox_0": [2, 3, 4, 5]})");
    ZARNMaskInfo masks[] = {{.type = 2}, {.type = 0, .img = mImage}};
    expectNode(
        kZARNSegMattingPortrait, "ZARNSegMattingPortraitProcParam",
        ZARNSegMattingPortraitProcParam{
            .srcImg = mImage, .maskNum = 2, .masks = masks, .objNum = 1, .objInfos = &object},
        R"({"objNum": 1, "objType_0": 1, "objBox_0": [2, 3, 4, 5],
                   "srcImg": "/p_srcImg_8x6.nv21", "maskNum": 2, "msk_0_type": 2, "msk_1_type": 0,
                   "msk_1_img": "/p_msk_1_8x6.nv21"})");
    expectNode(kZARNSegMattingPortrait, "ZARNSegMattingPortraitProcParam",
               ZARNSegMattingPortraitProcParam{.maskNum = 2, .objNum = 2},
               R"({"objNum": 2, "maskNum": 2})");
}

TEST(JsonWriter, NodesOutliveTheGrowthOfTheirParentAndKeysStayUnique) {
    using Writer = qel::JsonWriter;
    Writer writer;
    JsonNode* const child = Writer::newNode(writer.root(), "child");
    for (int i = 0; i < 100; ++i) {
        Writer::setIntSubNode(writer.root(), std::to_string(i % 50), i);
    }
    Writer::setIntSubArray(child, "\n\xc3", nullptr, 0);
    EXPECT_EQ(Writer::newNode(nullptr, "orphan"), nullptr);

    const TempDir dir;
    ASSERT_EQ(writer.dump(dir.path("file")), 0);
    const Json file = Json::parse(dir.read("file"));
    EXPECT_EQ(file["child"], Json::parse(R"({"\n\ufffd": []})"));
    EXPECT_EQ(file["7"], 57);
    EXPECT_THAT(dir.read("file"), testing::Not(HasSubstr(": 7,")));
    EXPECT_EQ(writer.dump(dir.path("no/folder")), -1);
}

}  // namespace
}  // namespace zarn::test
