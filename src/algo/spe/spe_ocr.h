#pragma once

#include "algo/base/net_algo.h"
#include "algo/spe/spe_config.h"
#include "image/image.h"

namespace zarn {

struct SpeOcrProcParam {
    float scoreThresh = 0.5f;  ///< not read: the section has the thresholds
    VImageF image{};
    ZARNObjData* objData = nullptr;
};

/// The settings of one box extraction.
struct OcrPost {
    float segThresh = 0;
    float boxThresh = 0;
    float unclipRatio = 0;
    int32_t maxCandidates = 1000;  ///< regions; the rest of the map is not looked at
    int32_t minSize = 3;           ///< map pixels; a box's first side must be longer
};

struct OcrResult {
    static constexpr int kCapacity = 20;

    int32_t boxNum = 0;
    float scores[kCapacity] = {};
    VRect boxes[kCapacity] = {};  ///< in pixels of the source
};

/// Finds lines of text with a network that gives each pixel's probability of being text.
class SpeOcr : public NetAlgo<SpeOcrProcParam, SpeOcrConfig> {
public:
    using NetAlgo::NetAlgo;

    static constexpr int getObjMaxNum() { return OcrResult::kCapacity; }

    int process(SpeOcrProcParam& param) override;
    int deinit() override;

    /// Adds to an empty result the bounds of up to `maxNum` regions of a GrayFLOAT map, which
    /// covers the whole source. Returns 0 or 5; the boxes found before a failure stay.
    static int calcRotatedBox(OcrResult& result, const OcrPost& settings, const VImage& map,
                              const VSize& source, int maxNum);

private:
    int checkModel() const override;
    int prev(const VImage& source);
    int post(ZARNObjData& objData, const qel::POKTBuff& map, VSize source) const;

    Image mRgb;  ///< the picture on its way into the input
};

}  // namespace zarn
