#pragma once

#include "algo/base/net_algo.h"
#include "algo/spe/spe_config.h"
#include "image/image.h"

namespace zarn {

struct SpeBaseParam {
    VImageF image{};
    ZARNTagData* tagData = nullptr;
    ZARNSegData* segData = nullptr;
    ZARNDepData* depData = nullptr;
};

/// Scene tags, a class map and a depth map from one run of one network.
class SpeBase : public NetAlgo<SpeBaseParam, SpeBaseConfig> {
public:
    using NetAlgo::NetAlgo;

    int getTagNum() const;
    ResImageInfo getSegImageInfo() const;
    ResImageInfo getDepImageInfo() const;

    int process(SpeBaseParam& param) override;
    int deinit() override;

private:
    int checkModel() const override;
    int prev(const SpeBaseParam& param);

    static void postTag(ZARNTagData& tagData, const qel::POKTBuff& logits,
                        const ClsThresholds& thresholds);
    static void postSeg(ZARNSegData& segData, const qel::POKTBuff& scores);
    static void postDep(ZARNDepData& depData, const qel::POKTBuff& depth);

    Image mRgb;  ///< the picture on its way into a float input
};

}  // namespace zarn
