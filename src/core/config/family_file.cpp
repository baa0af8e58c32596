/*
 * Turns each Ability element of a family file into one section of PlatformConfig.
 * parseAbilityConfig looks the element's name up in kSections, and the row's function pointer
 * leads to an instance of `read`, which builds a fresh section, lets the section's parser fill it
 * and moves it into place. The model records must already be in `config` by then, because they are
 * carried over from the old section and the parsers derive `isValid` from them.
 */
#include "core/config/family_file.h"

#include <memory>
#include <type_traits>

#include "base/check.h"
#include "core/config/sections.h"
#include "core/config/xml_values.h"

namespace zarn {
namespace {

/// A section with every setting at its default and the models of `section`, which come from the
/// main file.
template <typename Section>
std::unique_ptr<Section> withDefaults(const Section& section) {
    auto fresh = std::make_unique<Section>();
    // The members a section type has decide what is carried over; PortraitSegConfig, for one, has
    // both `model` and `detModel`. A model record under a member name not tested here would fall
    // back to its defaults whenever the section is read.
    if constexpr (requires { section.model; }) {
        fresh->model = section.model;
    }
    if constexpr (requires { section.detModel; }) {
        fresh->detModel = section.detModel;
    }
    if constexpr (requires { section.models; }) {
        // An array cannot be assigned as a whole, so the records are copied one by one.
        std::ranges::copy(section.models, fresh->models);
    }
    return fresh;
}

/// Reads a section afresh and replaces the old one only on success, so that an enabled section
/// never mixes the values of two elements or holds half of one.
template <auto kMember, auto kParse>
int read(const XmlNode* node, const std::string& basePath, PlatformConfig& config) {
    const auto fresh = withDefaults(config.*kMember);
    // Parsers come in two shapes: parseSpeOpenSetConfig also takes the base path, the others only
    // the node and the record. The test picks the call that compiles.
    if constexpr (requires { kParse(node, basePath, *fresh); }) {
        ZARN_RETURN_IF_ERROR(kParse(node, basePath, *fresh));
    } else {
        ZARN_RETURN_IF_ERROR(kParse(node, *fresh));
    }
    // A section that parsed but lacks its model is stored too, with `isValid` 0. With two elements
    // of one name, a key given only in the first is back at its default after the second.
    config.*kMember = std::move(*fresh);
    return HBXResultSuccess;
}

// Ties an element name to an instance of `read`. All instances share one signature, so sections of
// different types fit in one table.
struct SectionRow {
    std::string_view name;
    int (*read)(const XmlNode* node, const std::string& basePath, PlatformConfig& config);
};

using Config = PlatformConfig;

// A new section needs a row here and, if it uses a model file, an entry in findModel. Sections may
// share a parser, as ClsOptNormal and ClsOptStage do, since the member pointer keeps their records
// apart.
constexpr SectionRow kSections[] = {
    {"CbnSPEBase", read<&Config::cbnSPEBase, parseSpeBaseConfig>},
    {"CbnSPEOpenSet", read<&Config::cbnSPEOpenSet, parseSpeOpenSetConfig>},
    {"ClsOptNormal", read<&Config::clsOptNormal, parseSpeOptClsConfig>},
    {"ClsOptStage", read<&Config::clsOptStage, parseSpeOptClsConfig>},
    {"ClsImgQuality", read<&Config::clsImgQuality, enableByModel<AlgoConfig>>},
    {"ClsGlareArc", read<&Config::clsGlareArc, enableByModel<AlgoConfig>>},
    {"ClsGlareStripe", read<&Config::clsGlareStripe, enableByModel<AlgoConfig>>},
    {"ClsGlareCenter", read<&Config::clsGlareCenter, enableByModel<AlgoConfig>>},
    {"ClsFaceAttr", read<&Config::clsFaceAttr, parseFaceAttrConfig>},
    {"ClsFacePllm", read<&Config::clsFacePllm, parsePllmConfig>},
    {"DepSpe", read<&Config::depSpe, enableByModel<AlgoConfig>>},
    {"DepBino", read<&Config::depBino, parseBinoDepConfig>},
    {"DepMono", read<&Config::depMono, parseMonoDepConfig>},
    {"DetMod", read<&Config::detMod, enableAlways<ModConfig>>},
    {"DetNObj", read<&Config::detNObj, enableByModel<SpeDetConfig>>},
    {"DetWord", read<&Config::detWord, parseSpeOcrConfig>},
    {"EstFaceOutline", read<&Config::estFaceOutline, parseFotConfig>},
    {"EstFacePose", read<&Config::estFacePose, enableAlways<FacePoseConfig>>},
    {"MovOpticalFlow", read<&Config::movOpticalFlow, parseMovConfig>},
    {"SegSky", read<&Config::segSky, parseSkySegConfig>},
    {"SegSod", read<&Config::segSod, parseSegRoiConfig>},
    {"SegPT", read<&Config::segPT, parseSegRoiConfig>},
    {"SegPortrait", read<&Config::segPortrait, parsePortraitSegConfig>},
    {"SegMatting", read<&Config::segMatting, enableByModel<AlgoConfig>>},
    {"SegMattingPortrait", read<&Config::segMattingPortrait, parseMttPortraitConfig>},
    {"SegPortraitLip", read<&Config::segPortraitLip, parseLipSegConfig>},
};

}  // namespace

int parseAbilityConfig(const std::string& basePath, const std::string& confPath,
                       PlatformConfig& config) {
    XmlReader xmlReader;
    const XmlNode* root = xmlReader.load(confPath.c_str());
    ZARN_REQUIRE(root, HBXResultConfigError, "xmlReader.load(%s) failed!", confPath.c_str());

    for (const XmlNode* node : children(root, "Ability")) {
        const char* name = XmlReader::getStringAttribute(node, "name", nullptr);
        ZARN_REQUIRE(name, HBXResultConfigError, "get content of name failed!");
        // Compares the text exactly, including case. Without a match `row` is the end of the table
        // and must not be dereferenced, hence the test before the call.
        const SectionRow* row = std::ranges::find(kSections, name, &SectionRow::name);
        const int ret =
            row != std::end(kSections) ? row->read(node, basePath, config) : HBXResultConfigError;
        // The loop goes on after a bad section and the function still returns success, so one
        // faulty element does not cost the others. The warning is the only trace of it.
        if (ret != 0) {
            ZARN_LOGW("parse %s config failed! ret %d", name, ret);
        }
    }
    return HBXResultSuccess;
}

}  // namespace zarn
