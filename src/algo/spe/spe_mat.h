#pragma once

#include "algo/base/algo_config.h"
#include "algo/base/net_algo.h"
#include "image/image.h"

namespace zarn {

struct SpeMatProcParam {
    uint32_t segType = 0;  ///< 1 selects the segment value 1, anything else the value 126
    VImageF srcImg{};
    VImageF segImg{};
    ZARNSegData* segData = nullptr;
};

/// Refines one segment of a class map into a matte.
class SpeMat : public NetAlgo<SpeMatProcParam, AlgoConfig> {
public:
    using NetAlgo::NetAlgo;

    ResImageInfo getResultImageInfo() const;

    int process(SpeMatProcParam& param) override;
    int deinit() override;

private:
    int checkModel() const override;
    int prev(const VImage& source, const VImage& segments, uint32_t segType);
    int mergeIntoInput(const VImage& source);

    static int post(ZARNSegData& segData, uint32_t segType, const qel::POKTBuff& buff);

    Image mSegment;  ///< the chosen segment as 255 on 0, at the class map's size

    // At the network's size.
    Image mResizedSegment;
    Image mResizedSource;
    Image mRgb;
};

}  // namespace zarn
