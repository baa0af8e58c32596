/*
 * Fills the ModelConfig records that lie inside the sections of PlatformConfig. For each entry
 * parseModelConfigList asks findModel for the record its name stands for, and parseModelConfig
 * writes attributes, path and node lists straight into it. `isValid` is settled last, by whether
 * the model file exists, and the section parsers read it later to enable their sections. This
 * therefore has to run on a freshly reset configuration and before the family files.
 */
#include "core/config/model_list.h"

#include <sys/stat.h>

#include <utility>

#include "base/check.h"
#include "core/config/xml_values.h"

namespace zarn {
namespace {

/// The record that the entry of this name fills, or null.
ModelConfig* findModel(PlatformConfig& config, std::string_view name) {
    ModelConfig* const outline = config.estFaceOutline.models;
    // The table is built anew on each call because it holds addresses inside the caller's
    // `config`. A section with several models has one name for each, such as "bino_dep_0" and
    // "bino_dep_1".
    const std::pair<std::string_view, ModelConfig*> models[] = {
        {"spe_base", &config.cbnSPEBase.model},
        {"spe_openset", &config.cbnSPEOpenSet.model},
        {"spe_opt_cls_normal", &config.clsOptNormal.model},
        {"spe_opt_cls_stage", &config.clsOptStage.model},
        {"spe_img_quality", &config.clsImgQuality.model},
        {"spe_glare_cls_arc", &config.clsGlareArc.model},
        {"spe_glare_cls_stripe", &config.clsGlareStripe.model},
        {"spe_glare_cls_center", &config.clsGlareCenter.model},
        {"face_attr", &config.clsFaceAttr.model},
        {"pllm_face", &config.clsFacePllm.model},
        {"spe_dep", &config.depSpe.model},
        {"bino_dep_0", &config.depBino.models[0]},
        {"bino_dep_1", &config.depBino.models[1]},
        {"mono_dep", &config.depMono.model},
        {"mod_capture", &config.detMod.model},
        {"spe_det", &config.detNObj.model},
        {"spe_ocr", &config.detWord.model},
        {"fo_coarsedet41", &outline[FotConfig::kCoarse41]},
        {"fo_coarsedet103_big", &outline[FotConfig::kCoarse103Big]},
        {"fo_coarsedet103_small", &outline[FotConfig::kCoarse103Small]},
        {"fo_refine_eyebrow", &outline[FotConfig::kRefineEyeBrow]},
        {"fo_refine_eye", &outline[FotConfig::kRefineEye]},
        {"fo_refine_nose", &outline[FotConfig::kRefineNose]},
        {"fo_refine_lip", &outline[FotConfig::kRefineLip]},
        {"fo_hair_mustang_shelby", &outline[FotConfig::kHairline]},
        {"sky_seg", &config.segSky.model},
        {"aiseg_segsod", &config.segSod.model},
        {"aiseg_dxo", &config.segPT.model},
        {"aiseg_psh", &config.segPortrait.model},
        {"aiseg_detforseg", &config.segPortrait.detModel},
        {"spe_mat", &config.segMatting.model},
        {"aiseg_pm", &config.segMattingPortrait.model},
        {"fo_lip_seg", &config.segPortraitLip.model},
    };
    for (const auto& [modelName, model] : models) {
        if (modelName == name) {
            return model;
        }
    }
    return nullptr;
}

// Letters, digits, '_' and '/' are kept. Other characters vanish without a separator, so "input:0"
// is stored as "input0".
constexpr bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == '/';
}

/// Copies a list of node names, with one space for each run of white space after a name and
/// without the characters that no name may hold.
int copyNodeName(char* dst, std::string_view src) {
    // The result is never longer than the source, so a source of at most kTextSize - 1 characters
    // leaves room for the closing null. The check comes before the first write, so a refused text
    // leaves `dst` untouched.
    ZARN_REQUIRE(src.size() < ModelConfig::kTextSize, HBXResultInvalidParam,
                 "nodeName length %d too large!", static_cast<int>(src.size()));
    // Starting as if after a space drops leading white space. For example "\n a/b \t c\n" becomes
    // "a/b c " with one space at the end, because the last line break follows a name.
    bool afterSpace = true;
    for (const char c : src) {
        const bool isSpace = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (isSpace && !afterSpace) {
            *dst++ = ' ';
        } else if (isNameCharacter(c)) {
            *dst++ = c;
        }
        afterSpace = isSpace;
    }
    *dst = '\0';
    return HBXResultSuccess;
}

// `key` selects the child element, while `label` appears only in the log. An absent child and an
// overlong text both give false, and both leave `list` as it was.
bool readNodeList(const XmlNode* node, const char* key, const char* label, char* list) {
    const char* text = XmlReader::getStringSubData(node, key, nullptr);
    ZARN_REQUIRE(text, false, "get content of %s error!", key);
    ZARN_REQUIRE(copyNodeName(list, text) == 0, false, "copyNodeName failed : %s %s", label, list);
    return true;
}

void dumpModelConfig(const ModelConfig& model) {
    ZARN_LOGD(
        "isValid %d engineType %d threadNum %d powerMode %d frequency %d modelName %s modelPath %s "
        "INodeList %s ONodeList %s",
        model.isValid, model.inference, model.threadNum, model.powerMode, model.frequency,
        model.name, model.ModelPath, model.INodeList, model.ONodeList);
}

/// An entry that ends early leaves `isValid` as it was.
void parseModelConfig(const XmlNode* node, const std::string& basePath, ModelConfig& model) {
    // The record is written directly, not through a copy, so an entry that ends early still leaves
    // these numbers in it. Users of a record must go by `isValid`, not by whether its fields are
    // filled.
    model.nid = XmlReader::getIntAttribute(node, "nid", -1);
    model.inference = XmlReader::getIntAttribute(node, "inference", 0);
    model.threadNum = XmlReader::getIntAttribute(node, "threadNum", 0);
    model.powerMode = XmlReader::getIntAttribute(node, "powerMode", 0);
    model.frequency = XmlReader::getIntAttribute(node, "frequency", 0);

    const char* name = XmlReader::getStringAttribute(node, "name", nullptr);
    ZARN_REQUIRE(name, void(), "get content of name failed!");
    copyText(model.name, name);

    const char* path = XmlReader::getStringSubData(node, "ModelPath", nullptr);
    ZARN_REQUIRE(path, void(), "get content of ModelPath failed!");
    // An absolute path is kept, a relative one is placed below the main file's directory. copyText
    // cuts a path that does not fit.
    copyText(model.ModelPath, resolvePath(basePath, path));

    // The lists are read in this order, and a failure of the first skips the second. Only an entry
    // with both lists gets its `isValid` decided and its values logged.
    if (readNodeList(node, "INodeList", "iNodeList", model.INodeList) &&
        readNodeList(node, "ONodeList", "oNodeList", model.ONodeList)) {
        struct stat status = {};
        // Tests the stored path, not the resolved string, so a path that was cut is judged by what
        // later users will see. Only existence counts here; the model itself is not opened.
        model.isValid = stat(model.ModelPath, &status) == 0;
        dumpModelConfig(model);
    }
}

}  // namespace

// A main file without the list is refused, but an empty list is accepted and simply enables no
// model. An entry without a name ends the load, and records filled before it stay filled.
int parseModelConfigList(const XmlNode* root, const std::string& basePath, PlatformConfig& config) {
    const XmlNode* list = XmlReader::getNode(root, "ModelConfigList");
    ZARN_REQUIRE(list, HBXResultConfigError, "getNode failed!");
    for (const XmlNode* entry : children(list, "ModelConfig")) {
        const char* name = XmlReader::getStringAttribute(entry, "name", nullptr);
        ZARN_REQUIRE(name, HBXResultNotReady, "get content of name failed!");
        // An unknown name is passed over, so a main file may list models that findModel does not
        // know. If a name occurs twice, both entries write to the same record.
        if (ModelConfig* model = findModel(config, name)) {
            parseModelConfig(entry, basePath, *model);
        } else {
            ZARN_LOGW("do not support Unknown modelName %s", name);
        }
    }
    return HBXResultSuccess;
}

}  // namespace zarn
