// The classifiers that judge a frame as a whole: open-set classes, quality, glare and optics.

#include <algorithm>

#include "pipeline.h"

namespace demo {
namespace {

/// The projected features as a grid of tiles: red above 0 and blue below.
Picture drawFeatures(const ZARNMap& map) {
    constexpr int kPerRow = 32, kTile = 12;
    constexpr Rgb kZero{255, 255, 255}, kAbove{200, 30, 30}, kBelow{30, 60, 200};
    constexpr float kFullColourAt = 2;
    Picture picture(kPerRow * kTile, map.rows / kPerRow * kTile);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const float value = map.data[y / kTile * kPerRow + x / kTile] / kFullColourAt;
            picture.at(x, y) = value > 0 ? blend(kZero, kAbove, std::min(1.0f, value))
                                         : blend(kZero, kBelow, std::min(1.0f, -value));
        }
    }
    return picture;
}

void showOpenset(Pipeline& pipeline) {
    pipeline.run(
        "CbnSPEOpenset", kZARNCbnSPEOpenset, pipeline.request(), [&](const Result& result) {
            const auto tags = [&](uint32_t key, const std::vector<const char*>& names) {
                return describeSetTags(result.get<ZARNTagData>(key), names);
            };
            pipeline.save("CbnSPEOpenset_features",
                          drawFeatures(result.get<ZARNMapData>(kZARNKeyOpensetFeatures).maps[0]));
            return tags(kZARNCbnSPEOpenset, {"outdoors", "people"}) + "; " +
                   tags(kZARNKeyOpensetSelected, {"ball"}) + "; " +
                   tags(kZARNKeyOpensetClusters, {"landscape", "ball game"});
        });
}

std::string describeQuality(const ZARNTagData& tags) {
    std::string list;
    for (int i = 0; i < tags.tagNum; ++i) {
        const ZARNTag& tag = tags.tags[i];
        list += text("%s%.2f %s", i == 0 ? "" : ", ", tag.score, tag.value == 1 ? "poor" : "good");
    }
    return list;
}

std::string describeGlare(const ZARNTagData& tags) {
    return describeSetTags(tags, {});
}

std::string describeOptics(const ZARNTagData& tags) {
    const ZARNTag &moire = tags.tags[0], &stage = tags.tags[1];
    return text("%s %.2f, stage %d %.2f", moire.value == 1 ? "moire" : "no moire", moire.score,
                stage.value, stage.score);
}

}  // namespace

void showClasses(Pipeline& pipeline) {
    const auto show = [&](const char* name, uint32_t ability, auto describe) {
        pipeline.run(name, ability, pipeline.request(), [=](const Result& result) {
            return describe(result.get<ZARNTagData>(ability));
        });
    };
    showOpenset(pipeline);
    show("ClsImgQuality", kZARNClsImgQuality, describeQuality);
    show("ClsGlareArc", kZARNClsGlareArc, describeGlare);
    show("ClsGlareStripe", kZARNClsGlareStripe, describeGlare);
    show("ClsGlareCenter", kZARNClsGlareCenter, describeGlare);
    show("ClsOpticalNormal", kZARNClsOpticalNormal, describeOptics);
    show("ClsOpticalStage", kZARNClsOpticalStage, describeOptics);
}

}  // namespace demo
