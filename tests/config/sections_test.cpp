#include "config/config_fixture.h"

namespace zarn::test {
namespace {

using testing::AllOf;
using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;
using SectionsTest = ConfigFixture;

TEST_F(SectionsTest, PlainKeysAreReadOrTakeTheirDefaults) {
    const auto check = [&](const char* section, const char* key, const auto& field,
                           float fallback) {
        SCOPED_TRACE(std::string(section) + " " + key);
        ASSERT_EQ(parse("", ability(section, element(key, "-7"))), 0);
        EXPECT_EQ(field, -7);
        ASSERT_EQ(parse("", ability(section, element(key, "-7")) + ability(section)), 0);
        EXPECT_EQ(field, fallback);
    };
    const PlatformConfig& c = *mCfg;
    check("ClsOptStage", "MoireTh", c.clsOptStage.MoireTh, 0);
    check("ClsFaceAttr", "MinFaceSize", c.clsFaceAttr.MinFaceSize, 10);
    check("ClsFaceAttr", "minFaceYaw", c.clsFaceAttr.minFaceYaw, 50);
    check("ClsFaceAttr", "maxFacePitch", c.clsFaceAttr.maxFacePitch, 20);
    check("DepMono", "depthMode", c.depMono.depthMode, 0);
    check("DepMono", "metricMode", c.depMono.metricMode, 0);
    check("DepMono", "vScale", c.depMono.vScale, 0);
    check("DepMono", "vOffset", c.depMono.vOffset, 0);
    check("DepMono", "baseline", c.depMono.baseline, 0);
    check("DetWord", "MaxDetNum", c.detWord.MaxDetNum, 0);
    check("DetWord", "SegThresh", c.detWord.SegThresh, 0);
    check("DetWord", "BoxThresh", c.detWord.BoxThresh, 0);
    check("DetWord", "UnclipRatio", c.detWord.UnclipRatio, 0);
    check("EstFaceOutline", "MaxFaceNum", c.estFaceOutline.MaxFaceNum, 5);
    check("EstFaceOutline", "EnRefineEyeBrow", c.estFaceOutline.EnRefineEyeBrow, 1);
    check("EstFaceOutline", "EnRefineEye", c.estFaceOutline.EnRefineEye, 1);
    check("EstFaceOutline", "EnRefineNose", c.estFaceOutline.EnRefineNose, 1);
    check("EstFaceOutline", "EnRefineLip", c.estFaceOutline.EnRefineLip, 1);
    check("EstFaceOutline", "EnHairlineCalva", c.estFaceOutline.EnHairlineCalva, 1);
    check("SegSky", "FliterTh", c.segSky.FliterTh, 100);
    check("SegSod", "IfRevert", c.segSod.IfRevert, 0);
    check("SegPortrait", "IfRevert", c.segPortrait.IfRevert, 0);
    check("SegMattingPortrait", "IfRevert", c.segMattingPortrait.IfRevert, 1);
    check("SegMattingPortrait", "maxTiles", c.segMattingPortrait.maxTiles, 4);
    check("SegMattingPortrait", "frontTh", c.segMattingPortrait.frontTh, 128);
    check("SegMattingPortrait", "extendL", c.segMattingPortrait.extendL, 0.3f);
    check("SegMattingPortrait", "extendT", c.segMattingPortrait.extendT, 0.4f);
    check("SegMattingPortrait", "extendR", c.segMattingPortrait.extendR, 0.3f);
    check("SegMattingPortrait", "extendB", c.segMattingPortrait.extendB, 0.3f);
}

TEST_F(SectionsTest, ThresholdsStayInsideTheirTable) {
    const auto parseItems = [&](const std::string& items) {
        return parse(model("spe_base"), ability("CbnSPEBase", element("ClsThresholds", items)));
    };
    ASSERT_EQ(parseItems("<Item id='35' threshold='0.25'/><Item id='36' threshold='1'/>"
                         "<Item threshold='1'/><Item id='0' threshold='0.5'/>"),
              0);
    const ClsThresholds& table = mCfg->cbnSPEBase.clsThreshold;
    EXPECT_EQ(table.count, 2);
    EXPECT_THAT(mLog.take(),
                AllOf(HasSubstr("skip Item with id 36"), HasSubstr("skip Item with id -1"),
                      HasSubstr("] thresholds: 0.500 0.000 0.000 0.000 0.000 0.000\n"),
                      HasSubstr("]             0.000 0.000 0.000 0.000 0.000 0.250\n")));

    ASSERT_EQ(parseItems(repeat("<Item id='1'/>", 40)), 0);
    EXPECT_EQ(table.count, 36);
}

TEST_F(SectionsTest, ReadsTheOpenSetTablesUpToTheirSizes) {
    const std::string content =
        "<ClsThresholds/>" +
        element("ClsSelector",
                repeat("<selector subId='8' threshold='0.75'/>", 64) + "<selector/>") +
        "<ClsBinConfig path='/b.bin' minSubId='3' maxSubId='12'>"
        "<cluster name='" +
        std::string(40, 'n') + "' subset='3,4;-12'/>" +
        repeat("<cluster name='c' threshold='0.25' subset='" + repeat("5 ", 30) + "99'/>", 35) +
        "<cluster/></ClsBinConfig>";
    ASSERT_EQ(parse(model("spe_openset"), ability("CbnSPEOpenSet", content)), 0);
    const SpeOpenSetConfig& cfg = mCfg->cbnSPEOpenSet;
    ASSERT_TRUE(cfg.isValid);
    EXPECT_EQ(cfg.openset.count, 64);
    EXPECT_THAT(cfg.openset.subId, Each(8));
    EXPECT_THAT(cfg.openset.threshold, Each(0.75f));
    EXPECT_EQ(cfg.binPath, mDir.path() + "//b.bin");
    EXPECT_EQ(cfg.clusterNum, 36);
    EXPECT_EQ(cfg.cluster[35].featNum, 30);
    EXPECT_EQ(cfg.cluster[35].threshold, 0.25f);
    EXPECT_THAT(mLog.take(),
                HasSubstr("name " + std::string(29, 'n') + " threshold 0.5000 subset  3 4 12\n"));
}

TEST_F(SectionsTest, ReadsTheLightingHeadsAndCropWeights) {
    const auto parseRatio = [&](const std::string& text) {
        const std::string heads = element("ClsSelector", repeat("<selector subId='0'/>", 70));
        return parse("", ability("ClsFacePllm", heads + element("FaceExpandRatio", text)));
    };
    ASSERT_EQ(parseRatio("0.1   -2e-1"), 0);
    EXPECT_EQ(mCfg->clsFacePllm.heads.count, 11);
    EXPECT_THAT(mCfg->clsFacePllm.FaceExpandRatio, ElementsAre(0.1f, -0.2f, 0, 0));
    ASSERT_EQ(parseRatio("1 nan 3 4 5"), 0);
    EXPECT_THAT(mCfg->clsFacePllm.FaceExpandRatio, ElementsAre(1, 0, 3, 4));
}

TEST_F(SectionsTest, InvalidValuesDisableOnlyTheirSection) {
    const std::string tables = "<ClsThresholds/><ClsSelector/>";
    const auto cluster = [&](const std::string& attributes) {
        return tables + "<ClsBinConfig path='b' minSubId='2' maxSubId='5'><cluster " + attributes +
               "/></ClsBinConfig>";
    };
    const auto weights = [](const std::string& text) {
        return "<BlockWeight horNum='2' verNum='2' use='1'>" + text + "</BlockWeight>";
    };
    const struct {
        std::string section;
        std::string content;
        const char* reason;
    } cases[] = {
        {"CbnSPEBase", "", "get ClsThresholdsNode failed!"},
        {"CbnSPEOpenSet", "<ClsThresholds/>", "get ClsSelNode failed!"},
        {"CbnSPEOpenSet", tables, "get ClsBinNode failed!"},
        {"CbnSPEOpenSet", tables + "<ClsBinConfig/>", "parse BinConfig.FilePath failed!"},
        {"CbnSPEOpenSet", tables + "<ClsBinConfig path='b'/>", "minSubId 0 maxSubId 0"},
        {"CbnSPEOpenSet", cluster("subset='2'"), "parse cluster.name failed!"},
        {"CbnSPEOpenSet", cluster("name='c'"), "parse cluster.subset failed!"},
        {"CbnSPEOpenSet", cluster("name='c' subset='2 1'"), "invalid subId 1!"},
        {"CbnSPEOpenSet", cluster("name='c' subset='4294967299'"), "invalid subId 2147483647!"},
        {"ClsFacePllm", element("ClsSelector", "<selector/>"), "selector 0 invalid subId -1!"},
        {"ClsFacePllm", element("ClsSelector", "<selector subId='1' threshold='-1'/>"),
         "selector 0 invalid subId 1!"},
        {"ClsFacePllm", "<ClsSelector/>", "parseFaceExpandRatio filed!"},
        {"MovOpticalFlow", "<BlockWeight horNum='101' verNum='1'/>", "horNum 101 verNum 1"},
        {"MovOpticalFlow", "<BlockWeight horNum='1'/>", "horNum 1 verNum 0"},
        {"MovOpticalFlow", weights(""), "No block weight data found!"},
        {"MovOpticalFlow", weights("1 2 3"), "needs 4 weights"},
        {"MovOpticalFlow", weights(repeat("1,", 512) + "1"), "needs 4 weights"},
    };
    const std::string models = model("spe_base") + model("spe_openset") + model("pllm_face");
    for (const auto& [section, content, reason] : cases) {
        SCOPED_TRACE(content);
        EXPECT_EQ(parse(models, ability(section, content) + ability("DetMod")), 0);
        EXPECT_THAT(mLog.take(), AllOf(HasSubstr(reason),
                                       HasSubstr("parse " + section + " config failed! ret 18")));
        EXPECT_FALSE(mCfg->cbnSPEBase.isValid || mCfg->cbnSPEOpenSet.isValid ||
                     mCfg->clsFacePllm.isValid || mCfg->movOpticalFlow.isValid);
        EXPECT_TRUE(mCfg->detMod.isValid);
    }
}

TEST_F(SectionsTest, ASectionNamedTwiceIsReadAfreshOrNotAtAll) {
    const auto base = [](const std::string& id) {
        return ability("CbnSPEBase",
                       element("ClsThresholds", "<Item threshold='1' id='" + id + "'/>"));
    };
    ASSERT_EQ(parse(model("spe_base"), base("0") + base("1") + ability("CbnSPEBase")), 0);
    const SpeBaseConfig& cfg = mCfg->cbnSPEBase;
    EXPECT_TRUE(cfg.isValid);
    EXPECT_EQ(cfg.clsThreshold.count, 1);
    EXPECT_EQ(cfg.clsThreshold.threshold[0], 0);
    EXPECT_EQ(cfg.clsThreshold.threshold[1], 1);
}

TEST_F(SectionsTest, ReadsTheMotionGrid) {
    const MovConfig& cfg = mCfg->movOpticalFlow;
    ASSERT_EQ(
        parse("", ability("MovOpticalFlow",
                          "<BlockWeight horNum='2' verNum='2' use='1'>1, -2 3.5 6</BlockWeight>")),
        0);
    EXPECT_THAT(cfg.weightData, ElementsAre(1, 2, 3, 5));

    ASSERT_EQ(parse("", ability("MovOpticalFlow",
                                "<BlockWeight horNum='100' verNum='1'>1</BlockWeight>")),
              0);
    EXPECT_TRUE(cfg.isValid);
    EXPECT_EQ(cfg.horRegionNum, 100);
    EXPECT_EQ(cfg.verRegionNum, 1);
    EXPECT_TRUE(cfg.weightData.empty());
}

TEST_F(SectionsTest, MotionThresholdsOverwriteOnlyWhatTheyGive) {
    const std::string content =
        "<HasObjMVThreshold minUIZoom='0.5' maxUIZoom='4' global='1 2 3 4 5 6' current='-.5,9'"
        " localNum='7.8' local='" +
        repeat("1 ", 513) + "'/>" + repeat("<MVThreshold local='2'/>", 11);
    ASSERT_EQ(parse("", ability("MovOpticalFlow", content)), 0);
    const MovConfig& cfg = mCfg->movOpticalFlow;
    EXPECT_EQ(cfg.hasObjMVThresholdNum, 1);
    const MVThreshold& entry = cfg.hasObjMVThreshold[0];
    EXPECT_EQ(entry.minUIZoom, 0.5f);
    EXPECT_EQ(entry.maxUIZoom, 4);
    EXPECT_THAT(entry.global, ElementsAre(1, 2, 3, 4, 5));
    EXPECT_THAT(entry.current, ElementsAre(0.5f, 9, 2, 3, 4));
    EXPECT_THAT(entry.local, ElementsAre(3, 7, 12, 16, 20));
    EXPECT_THAT(entry.localNum, ElementsAre(7, 8, 3, 3, 3));

    EXPECT_EQ(cfg.mvThresholdNum, 10);
    EXPECT_EQ(cfg.mvThreshold[2].maxUIZoom, 0);
    EXPECT_THAT(cfg.mvThreshold[2].body, ElementsAre(10, 25, 40, 50, 70));
    EXPECT_THAT(cfg.mvThreshold[3].local, ElementsAre(2, 0, 0, 0, 0));
}

}  // namespace
}  // namespace zarn::test
