#include <random>

#include "abilities.h"
#include "algo/spe/spe_ocr.h"

namespace zarn::bench {
namespace {

const AbilityRow kDetNObj("DetNObj", 2, [] { return abilityWork(kZARNDetNObj, request()); });
const AbilityRow kDetWord("DetWord", 3, [] { return abilityWork(kZARNDetWord, request()); });

/// Extracts the boxes of `mapNum` square maps in which each pixel is text by the given chance.
Work textBoxes(int side, int mapNum, double chance) {
    std::mt19937 random(1);
    std::bernoulli_distribution isText(chance);
    std::vector<float> maps(size_t{1} * side * side * mapNum);
    std::ranges::generate(maps, [&] { return isText(random); });
    return [=]() mutable {
        for (int i = 0; i < mapNum; ++i) {
            const VImage map =
                packedImage(&maps[i * side * side], {side, side}, kVIFormatGrayFLOAT);
            OcrResult result;
            const int ret = SpeOcr::calcRotatedBox(result, {0.3f, 0.5f, 1.5f}, map, {1920, 1080},
                                                   OcrResult::kCapacity);
            require(ret == 0 && result.boxNum > 0, "calcRotatedBox");
        }
    };
}

/// Where the time is linear, one large map takes as long as small ones of the same area together.
Row linearRow(const std::string& content, double chance) {
    return {"text boxes, 1280x1280 of " + content,
            [=] { return textBoxes(1280, 1, chance); },
            {{"16 x 320x320", 1.5, [=] { return textBoxes(320, 16, chance); }}}};
}

const Row kAllText = linearRow("text", 1);
const Row kAllNoise = linearRow("noise", 0.6);  // dense enough to hang together as one maze

}  // namespace
}  // namespace zarn::bench
