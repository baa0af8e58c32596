/*
 * Loads the main XML file into one PlatformConfig in a fixed order: reset the record, check the
 * version, fill the model records, then read each listed family file through parseAbilityConfig.
 * The first step that returns a nonzero code ends the load and hands that code to the caller; what
 * was filled by then stays in `config`. Relative paths in the main file are resolved against its
 * own directory.
 */
#include "core/config/config.h"

#include <memory>

#include "base/check.h"
#include "base/numeric.h"
#include "core/config/family_file.h"
#include "core/config/model_list.h"
#include "core/config/xml_values.h"
#include "core/version.h"
#include "qel/file_ops.h"
#include "qel/timing.h"

namespace zarn {
namespace {

// The names an AbilityConfig entry may carry. They only decide whether the entry is accepted: the
// name is not passed on to parseAbilityConfig, so it does not limit which sections that file may
// hold.
constexpr std::string_view kFamilies[] = {"cbn", "cls", "det", "est", "mov", "seg", "dep"};

/// The file must be written for version 1.0.0; the fourth number is free.
int checkConfigFile(const XmlNode* root) {
    const char* text = XmlReader::getStringAttribute(root, "version", nullptr);
    ZARN_REQUIRE(text, HBXResultConfigError, "stringAttribute(version) failed!");

    double pieces[4] = {};
    const auto isNoPoint = [](char c) { return c != '.'; };
    scanNumbers<double>(text, isNoPoint, pieces);
    int version[4] = {};
    std::ranges::transform(pieces, version, [](double piece) { return saturate<int>(piece); });

    const bool matches = version[0] == 1 && version[1] == 0 && version[2] == 0;
    if (!matches) {
        ZARN_LOGE("configure file is not matched with this sdk version!");
        ZARN_LOGE("sdk version %s", kVersion);
    }
    ZARN_LOG(matches ? kLogInfo : kLogError, "configure file version %d.%d.%d.%d", version[0],
             version[1], version[2], version[3]);
    return matches ? HBXResultSuccess : HBXResultConfigError;
}

// Entries are read in document order, so when two files hold the same section, the later one that
// parses replaces the earlier.
int parseAbilityConfigList(const XmlNode* root, const std::string& basePath,
                           PlatformConfig& config) {
    const XmlNode* list = XmlReader::getNode(root, "AbilityConfigList");
    ZARN_REQUIRE(list, HBXResultConfigError, "get AbilityConfigList failed!");
    for (const XmlNode* entry : children(list, "AbilityConfig")) {
        const char* family = XmlReader::getStringAttribute(entry, "name", nullptr);
        ZARN_REQUIRE(family, HBXResultNotReady, "get content of name failed!");
        const char* file = XmlReader::getStringAttribute(entry, "config", nullptr);
        ZARN_REQUIRE(file, HBXResultNotReady, "get content of config failed!");

        const std::string path = resolvePath(basePath, file);
        ZARN_LOGD("basePath %s confFile %s confPath %s", basePath.c_str(), file, path.c_str());
        const bool isKnown = std::ranges::find(kFamilies, family) != std::end(kFamilies);
        // An unknown family ends the whole load, unlike an unknown section or model, which only
        // gets a warning. `basePath` stays the main file's directory even if the family file lies
        // elsewhere.
        const int ret = isKnown ? parseAbilityConfig(basePath, path, config) : HBXResultConfigError;
        ZARN_REQUIRE(ret == 0, ret, "parse %s config failed! ret %d", family, ret);
    }
    return HBXResultSuccess;
}

}  // namespace

int parseConfig(const char* confPath, PlatformConfig& config) {
    const qel::ScopeTrace trace("parseConfig");
    // The reset also drops the `isValid` flags of a former load, which parseModelConfig would
    // otherwise leave standing for entries that end early. It comes before the file is opened, so
    // a failed load does not keep the old settings.
    config = std::move(*std::make_unique<PlatformConfig>());  // too large for the stack
    const std::string basePath = qel::FileOps::dirname(confPath);
    ZARN_LOGD("parse confPath %s basePath %s config %p", confPath, basePath.c_str(),
              static_cast<void*>(&config));

    XmlReader xmlReader;
    const XmlNode* root = xmlReader.load(confPath);
    ZARN_REQUIRE(root, HBXResultConfigError, "xmlReader.load(%s) failed!", confPath);

    int ret = checkConfigFile(root);
    ZARN_REQUIRE(ret == 0, ret, "checkConfigFile failed! confPath <%s> ret %d", confPath, ret);
    // The models come first: whether a section is enabled depends on them.
    ret = parseModelConfigList(root, basePath, config);
    ZARN_REQUIRE(ret == 0, ret, "parseModelConfigList failed! confPath <%s> ret %d", confPath, ret);
    ret = parseAbilityConfigList(root, basePath, config);
    ZARN_REQUIRE(ret == 0, ret, "parseAbilityConfigList failed! confPath <%s> ret %d", confPath,
                 ret);
    return HBXResultSuccess;
}

}  // namespace zarn
