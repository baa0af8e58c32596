#pragma once

// The parsers of the "Ability" elements. Each takes a record that holds its defaults and its
// models, reads the element's keys, decides `isValid` and returns a result code.

#include <string>

#include "core/config/platform_config.h"
#include "qel/xml_reader.h"
#include "zarn/zarn.h"

namespace zarn {

/// For a section without keys that needs its one model.
template <typename Section>
int enableByModel(const qel::XmlNode* /*node*/, Section& cfg) {
    cfg.isValid = cfg.model.isValid;
    return HBXResultSuccess;
}

/// For a section without keys whose networks are compiled in.
template <typename Section>
int enableAlways(const qel::XmlNode* /*node*/, Section& cfg) {
    cfg.isValid = 1;
    return HBXResultSuccess;
}

// plain_sections.cpp: single values that all have defaults. These never fail.
int parseSpeOptClsConfig(const qel::XmlNode* node, SpeOptClsConfig& cfg);
int parseSpeOcrConfig(const qel::XmlNode* node, SpeOcrConfig& cfg);
int parseFaceAttrConfig(const qel::XmlNode* node, FaceAttrConfig& cfg);
int parseFotConfig(const qel::XmlNode* node, FotConfig& cfg);
int parseLipSegConfig(const qel::XmlNode* node, LipSegConfig& cfg);
int parseBinoDepConfig(const qel::XmlNode* node, BinoDepConfig& cfg);
int parseMonoDepConfig(const qel::XmlNode* node, MonoDepConfig& cfg);
int parseSkySegConfig(const qel::XmlNode* node, SkySegConfig& cfg);
int parseSegRoiConfig(const qel::XmlNode* node, SegRoiConfig& cfg);
int parsePortraitSegConfig(const qel::XmlNode* node, PortraitSegConfig& cfg);
int parseMttPortraitConfig(const qel::XmlNode* node, MttPortraitConfig& cfg);

// classifier_sections.cpp: tables of thresholds, selectors and clusters.
int parseSpeBaseConfig(const qel::XmlNode* node, SpeBaseConfig& cfg);
int parseSpeOpenSetConfig(const qel::XmlNode* node, const std::string& basePath,
                          SpeOpenSetConfig& cfg);
int parsePllmConfig(const qel::XmlNode* node, PllmConfig& cfg);

// motion_section.cpp
int parseMovConfig(const qel::XmlNode* node, MovConfig& cfg);

}  // namespace zarn
