/*
 * Checks the reading of the main configuration file, the family files it lists, the model entries
 * and the sections that depend on them. Errors in the structure end the parse with a code, while
 * unknown or incomplete models and sections just leave something invalid and the parse still
 * returns 0. The tests therefore look at three things: the code, the log and the isValid flags in
 * the shared mCfg. Several of them parse repeatedly into that object and rely on each parse to
 * clear it.
 */
#include "config/config_fixture.h"

namespace zarn::test {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using ConfigTest = ConfigFixture;

// The first three numbers must be 1.0.0 and the fourth is free. Missing numbers count as 0, empty
// ones are skipped and a fifth is ignored, so 1..0.0.2.7 reads as 1.0.0.2. The 1e99 is read as one
// number and held at the largest int. The version is logged even when it is refused.
TEST_F(ConfigTest, ChecksTheFirstThreeVersionNumbers) {
    const struct {
        std::string version;
        int code;
        std::string logged;
    } cases[] = {
        {"1.0.0.9", 0, "1.0.0.9"},    {"1", 0, "1.0.0.0"},
        {"1..0.0.2.7", 0, "1.0.0.2"}, {"1.0.0.1e99", 0, "1.0.0.2147483647"},
        {"1.1.0.4", 18, "1.1.0.4"},   {"1.0.1", 18, "1.0.1.0"},
        {"2.0.0.4", 18, "2.0.0.4"},   {"", 18, "0.0.0.0"},
    };
    for (const auto& [version, code, logged] : cases) {
        EXPECT_EQ(
            parseMain("<z version='" + version + "'><ModelConfigList/><AbilityConfigList/></z>"),
            code)
            << version;
        EXPECT_THAT(mLog.take(), HasSubstr("configure file version " + logged + "\n"));
    }
}

TEST_F(ConfigTest, AFileThatCannotBeUsedEndsTheParse) {
    mDir.write("nameless.xml", "<f><Ability/></f>");
    mDir.write("empty.xml", "<f/>");
    const auto main = [](const std::string& content) {
        return "<z version='1.0.0'>" + content + "</z>";
    };
    const auto family = [&](const std::string& attributes) {
        return main("<ModelConfigList/>" +
                    element("AbilityConfigList", "<AbilityConfig " + attributes + "/>"));
    };
    // The reason is what the innermost check logs and the step is what its caller adds; both must
    // appear. A missing attribute in the main file gives 6, but the same gap inside a family file
    // comes out as 18. The family abc fails although its file exists, because its name is unknown.
    const struct {
        std::string xml;
        int code;
        const char* reason;
        const char* step;
    } cases[] = {
        {"<z>", 18, "line 1", "xmlReader.load("},
        {"<z/>", 18, "stringAttribute(version) failed!", "checkConfigFile failed!"},
        {main(""), 18, "getNode failed!", "parseModelConfigList failed!"},
        {main(element("ModelConfigList", "<ModelConfig/>")), 6, "get content of name failed!",
         "parseModelConfigList failed!"},
        {main("<ModelConfigList/>"), 18, "get AbilityConfigList failed!",
         "parseAbilityConfigList failed!"},
        {family("config='empty.xml'"), 6, "get content of name failed!",
         "parseAbilityConfigList failed!"},
        {family("name='seg'"), 6, "get content of config failed!",
         "parseAbilityConfigList failed!"},
        {family("name='abc' config='empty.xml'"), 18, "parse abc config failed! ret 18",
         "parseAbilityConfigList failed!"},
        {family("name='seg' config='/absent.xml'"), 18, "xmlReader.load(/absent.xml) failed!",
         "parse seg config failed!"},
        {family("name='dep' config='nameless.xml'"), 18, "get content of name failed!",
         "parse dep config failed!"},
    };
    for (const auto& [xml, code, reason, step] : cases) {
        EXPECT_EQ(parseMain(xml), code) << xml;
        EXPECT_THAT(mLog.take(), AllOf(HasSubstr(reason), HasSubstr(step)));
    }
}

TEST_F(ConfigTest, UnknownNamesOnlyWarnAndANewParseStartsClean) {
    // An unknown model or section name is harmless, unlike an unknown family in the test above:
    // the sky section beside it must still become valid.
    ASSERT_EQ(parse(model("odd") + model("sky_seg"), ability("Odd") + ability("SegSky")), 0);
    EXPECT_THAT(mLog.take(), AllOf(HasSubstr("do not support Unknown modelName odd"),
                                   HasSubstr("parse Odd config failed! ret 18")));
    EXPECT_TRUE(mCfg->segSky.isValid);

    // The second parse goes into the same object, so both flags are false only if the parser
    // resets them.
    ASSERT_EQ(parse("", ""), 0);
    EXPECT_FALSE(mCfg->segSky.isValid || mCfg->segSky.model.isValid);
}

TEST_F(ConfigTest, ReadsAModelEntry) {
    // No section is requested here, yet the model entry is stored and logged.
    ASSERT_EQ(parse(R"(<ModelConfig name="spe_dep" nid="9" inference="2" threadNum="3" powerMode="4"
                         frequency="5"><ModelPath>net.onnx</ModelPath>
                         <INodeList>  in_0
                            data.0 - a/B:1</INodeList><ONodeList>out</ONodeList></ModelConfig>)",
                    ""),
              0);
    const ModelConfig& entry = mCfg->depSpe.model;
    EXPECT_EQ(entry.nid, 9);
    // In the node list the line break and its indentation shrink to one space, and the dot, hyphen
    // and colon vanish while slash and underscore stay. The spaces on both sides of the hyphen
    // survive, hence the two spaces after data0.
    EXPECT_THAT(mLog.take(),
                HasSubstr("isValid 1 engineType 2 threadNum 3 powerMode 4 frequency 5 modelName "
                          "spe_dep modelPath " +
                          mDir.path("net.onnx") + " INodeList in_0 data0  a/B1 ONodeList out\n"));
}

TEST_F(ConfigTest, AnIncompleteModelEntryDisablesItsSection) {
    const std::string path = element("ModelPath", "net.onnx");
    // 1023 characters is the longest list accepted. The cases that use it fail on the output list,
    // which shows that the input list got through.
    const std::string in = element("INodeList", std::string(1023, 'i'));
    const std::string out = element("ONodeList", "o");
    const std::pair<std::string, const char*> cases[] = {
        {in + out, "get content of ModelPath failed!"},
        {path + out, "get content of INodeList error!"},
        {path + in, "get content of ONodeList error!"},
        {path + in + element("ONodeList", std::string(1024, 'o')),
         "nodeName length 1024 too large!"},
        {element("ModelPath", "/" + std::string(5000, 'p')) + in + out, "isValid 0 engineType 0"},
    };
    for (const auto& [content, message] : cases) {
        EXPECT_EQ(
            parse("<ModelConfig name='spe_dep'>" + content + "</ModelConfig>", ability("DepSpe")),
            0);
        EXPECT_THAT(mLog.take(), HasSubstr(message));
        EXPECT_FALSE(mCfg->depSpe.isValid);
    }
    // This looks at what the last case left behind: the path was cut to 1023 characters including
    // the slash, and nid is -1 because the entry has no such attribute.
    EXPECT_EQ(mCfg->depSpe.model.ModelPath, "/" + std::string(1022, 'p'));
    EXPECT_EQ(mCfg->depSpe.model.nid, -1);
}

TEST_F(ConfigTest, EachSectionNeedsItsOwnElementAndModels) {
    const PlatformConfig& c = *mCfg;
    const struct {
        const char* name;
        // A reference into mCfg, so the table sees the flags of the latest parse without being
        // rebuilt.
        const uint32_t& isValid;
        std::vector<std::string> models;
    } sections[] = {
        {"CbnSPEBase", c.cbnSPEBase.isValid, {"spe_base"}},
        {"CbnSPEOpenSet", c.cbnSPEOpenSet.isValid, {"spe_openset"}},
        {"ClsOptNormal", c.clsOptNormal.isValid, {"spe_opt_cls_normal"}},
        {"ClsOptStage", c.clsOptStage.isValid, {"spe_opt_cls_stage"}},
        {"ClsImgQuality", c.clsImgQuality.isValid, {"spe_img_quality"}},
        {"ClsGlareArc", c.clsGlareArc.isValid, {"spe_glare_cls_arc"}},
        {"ClsGlareStripe", c.clsGlareStripe.isValid, {"spe_glare_cls_stripe"}},
        {"ClsGlareCenter", c.clsGlareCenter.isValid, {"spe_glare_cls_center"}},
        {"ClsFaceAttr", c.clsFaceAttr.isValid, {"face_attr"}},
        {"ClsFacePllm", c.clsFacePllm.isValid, {"pllm_face"}},
        {"DepSpe", c.depSpe.isValid, {"spe_dep"}},
        {"DepBino", c.depBino.isValid, {"bino_dep_0", "bino_dep_1"}},
        {"DepMono", c.depMono.isValid, {"mono_dep"}},
        {"DetMod", c.detMod.isValid, {}},
        {"DetNObj", c.detNObj.isValid, {"spe_det"}},
        {"DetWord", c.detWord.isValid, {"spe_ocr"}},
        {"EstFaceOutline",
         c.estFaceOutline.isValid,
         {"fo_coarsedet41", "fo_coarsedet103_big", "fo_coarsedet103_small", "fo_refine_lip",
          "fo_hair_mustang_shelby"}},
        {"EstFacePose", c.estFacePose.isValid, {}},
        {"MovOpticalFlow", c.movOpticalFlow.isValid, {}},
        {"SegSky", c.segSky.isValid, {"sky_seg"}},
        {"SegSod", c.segSod.isValid, {"aiseg_segsod"}},
        {"SegPT", c.segPT.isValid, {"aiseg_dxo"}},
        {"SegPortrait", c.segPortrait.isValid, {"aiseg_psh", "aiseg_detforseg"}},
        {"SegMatting", c.segMatting.isValid, {"spe_mat"}},
        {"SegMattingPortrait", c.segMattingPortrait.isValid, {"aiseg_pm"}},
        {"SegPortraitLip", c.segPortraitLip.isValid, {"fo_lip_seg"}},
    };
    // Given to all sections alike, although a single section needs a few of these keys at most;
    // the others must not mind the extra elements.
    const std::string requiredKeys =
        "<ClsThresholds/><ClsSelector/><ClsBinConfig path='b' maxSubId='1'/>"
        "<FaceExpandRatio>1</FaceExpandRatio>";
    for (const auto& section : sections) {
        SCOPED_TRACE(section.name);
        // Lists the section's models except one. An empty name matches none of them and so yields
        // the full list.
        const auto modelsBut = [&](const std::string& missing) {
            std::string entries;
            for (const std::string& name : section.models) {
                entries += name == missing ? "" : model(name);
            }
            return entries;
        };
        ASSERT_EQ(parse(modelsBut(""), ability(section.name, requiredKeys)), 0);
        for (const auto& other : sections) {
            // Comparing addresses tells whether this is the section under test: its flag must be 1
            // and all the others 0, even though they are reset and not mentioned in the file.
            EXPECT_EQ(other.isValid, &other == &section) << other.name;
        }
        // Each listed model is required by itself. Sections with an empty list, such as DetMod,
        // skip this loop and are valid without a model.
        for (const std::string& missing : section.models) {
            ASSERT_EQ(parse(modelsBut(missing), ability(section.name, requiredKeys)), 0);
            EXPECT_FALSE(section.isValid) << missing;
        }
    }
}

TEST_F(ConfigTest, ModelsThatShareASectionKeepTheirPlaces) {
    // The order in the array is part of the contract, since the place alone tells the models
    // apart. Eyebrow, eye and nose have places too, although the previous test shows the section
    // to be valid without them.
    const ModelConfig* outline = mCfg->estFaceOutline.models;
    const std::pair<const char*, const ModelConfig*> places[] = {
        {"fo_coarsedet41", outline},
        {"fo_coarsedet103_big", outline + 1},
        {"fo_coarsedet103_small", outline + 2},
        {"fo_refine_eyebrow", outline + 3},
        {"fo_refine_eye", outline + 4},
        {"fo_refine_nose", outline + 5},
        {"fo_refine_lip", outline + 6},
        {"fo_hair_mustang_shelby", outline + 7},
        {"bino_dep_0", mCfg->depBino.models},
        {"aiseg_psh", &mCfg->segPortrait.model},
        {"mod_capture", &mCfg->detMod.model},
    };
    const std::string abilities =
        ability("EstFaceOutline") + ability("DepBino") + ability("SegPortrait") + ability("DetMod");
    for (const auto& [name, place] : places) {
        // One model per parse, so the name can reach its place only from its own entry; the
        // section may stay invalid for want of the rest.
        ASSERT_EQ(parse(model(name), abilities), 0);
        EXPECT_STREQ(place->name, name);
    }
}

}  // namespace
}  // namespace zarn::test
