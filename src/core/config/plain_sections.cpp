/*
 * Copies the single-value keys of the simpler sections into their records and derives `isValid`
 * from the model records. Each readKey call uses the field's present value as the fallback, so an
 * absent key keeps the default. Keys are read even if the section ends up disabled, and every
 * function returns success, so a missing model shows only in `isValid`. The models' own flags must
 * have been settled by parseModelConfigList before.
 */
#include "base/log.h"
#include "core/config/sections.h"
#include "core/config/xml_values.h"

namespace zarn {

// Serves both ClsOptNormal and ClsOptStage, each with its own threshold and model.
int parseSpeOptClsConfig(const XmlNode* node, SpeOptClsConfig& cfg) {
    readKey(node, "MoireTh", cfg.MoireTh);
    return enableByModel(node, cfg);
}

int parseSpeOcrConfig(const XmlNode* node, SpeOcrConfig& cfg) {
    // The field's type picks the readKey overload, int32_t or float, and so how the text is
    // parsed. Changing a field from one to the other changes the reading without any edit here.
    readKey(node, "MaxDetNum", cfg.MaxDetNum);
    readKey(node, "SegThresh", cfg.SegThresh);
    readKey(node, "BoxThresh", cfg.BoxThresh);
    readKey(node, "UnclipRatio", cfg.UnclipRatio);
    return enableByModel(node, cfg);
}

int parseFaceAttrConfig(const XmlNode* node, FaceAttrConfig& cfg) {
    readKey(node, "MinFaceSize", cfg.MinFaceSize);
    readKey(node, "minFaceYaw", cfg.minFaceYaw);
    readKey(node, "maxFacePitch", cfg.maxFacePitch);
    // The same rule as enableByModel, written out so that the thresholds can be logged for an
    // enabled section only.
    cfg.isValid = cfg.model.isValid;
    ZARN_LOGV("clsFaceConfig.isValid %d", cfg.isValid);
    if (cfg.isValid) {
        ZARN_LOGV("clsFaceConfig minFaceSize %d maxFaceYaw %d maxFacePitch %d", cfg.MinFaceSize,
                  cfg.minFaceYaw, cfg.maxFacePitch);
    }
    return HBXResultSuccess;
}

int parseFotConfig(const XmlNode* node, FotConfig& cfg) {
    readKey(node, "MaxFaceNum", cfg.MaxFaceNum);
    readKey(node, "EnRefineEyeBrow", cfg.EnRefineEyeBrow);
    readKey(node, "EnRefineEye", cfg.EnRefineEye);
    readKey(node, "EnRefineNose", cfg.EnRefineNose);
    readKey(node, "EnRefineLip", cfg.EnRefineLip);
    readKey(node, "EnHairlineCalva", cfg.EnHairlineCalva);
    // Compiled-in networks stand in for the other refiners.
    constexpr int kRequired[] = {FotConfig::kCoarse41, FotConfig::kCoarse103Big,
                                 FotConfig::kCoarse103Small, FotConfig::kRefineLip,
                                 FotConfig::kHairline};
    // Without the eyebrow, eye or nose model the section is still enabled; without the lip model
    // it is not. The En switches play no part in this, so the lip model is required even with
    // EnRefineLip at 0.
    cfg.isValid = std::ranges::all_of(kRequired, [&](int i) { return cfg.models[i].isValid != 0; });
    return HBXResultSuccess;
}

int parseLipSegConfig(const XmlNode* node, LipSegConfig& cfg) {
    // Separate from the key of the same name in parseFotConfig: each section has its own limit.
    readKey(node, "MaxFaceNum", cfg.MaxFaceNum);
    return enableByModel(node, cfg);
}

// The section has no keys, but the node parameter is needed to fit the call in `read`. One model
// alone does not enable it.
int parseBinoDepConfig(const XmlNode* /*node*/, BinoDepConfig& cfg) {
    cfg.isValid = cfg.models[0].isValid && cfg.models[1].isValid;
    return HBXResultSuccess;
}

int parseMonoDepConfig(const XmlNode* node, MonoDepConfig& cfg) {
    readKey(node, "depthMode", cfg.depthMode);
    readKey(node, "metricMode", cfg.metricMode);
    readKey(node, "vScale", cfg.vScale);
    readKey(node, "vOffset", cfg.vOffset);
    readKey(node, "baseline", cfg.baseline);
    return enableByModel(node, cfg);
}

int parseSkySegConfig(const XmlNode* node, SkySegConfig& cfg) {
    // The key's spelling is part of the file format. A file that spells it differently keeps the
    // default without a warning.
    readKey(node, "FliterTh", cfg.FliterTh);
    return enableByModel(node, cfg);
}

int parseSegRoiConfig(const XmlNode* node, SegRoiConfig& cfg) {
    readKey(node, "roiEnable", cfg.roiEnable);
    readKey(node, "modEnable", cfg.modEnable);
    readKey(node, "IfRevert", cfg.IfRevert);
    return enableByModel(node, cfg);
}

int parsePortraitSegConfig(const XmlNode* node, PortraitSegConfig& cfg) {
    readKey(node, "roiEnable", cfg.roiEnable);
    readKey(node, "modEnable", cfg.modEnable);
    readKey(node, "fullseg", cfg.fullseg);
    readKey(node, "IfRevert", cfg.IfRevert);
    // This section works with two models and needs both, so enableByModel, which looks at `model`
    // alone, would not do.
    cfg.isValid = cfg.model.isValid && cfg.detModel.isValid;
    return HBXResultSuccess;
}

int parseMttPortraitConfig(const XmlNode* node, MttPortraitConfig& cfg) {
    readKey(node, "IfRevert", cfg.IfRevert);
    readKey(node, "maxTiles", cfg.maxTiles);
    readKey(node, "frontTh", cfg.frontTh);
    // The four extend keys are independent: a file that gives only extendL keeps the defaults of
    // the other three.
    readKey(node, "extendL", cfg.extendL);
    readKey(node, "extendT", cfg.extendT);
    readKey(node, "extendR", cfg.extendR);
    readKey(node, "extendB", cfg.extendB);
    return enableByModel(node, cfg);
}

}  // namespace zarn
