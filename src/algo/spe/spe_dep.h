#pragma once

#include "algo/base/algo_config.h"
#include "algo/base/net_algo.h"

namespace zarn {

struct SpeDepProcParam {
    VImageF image{};
    ZARNDepData* depData = nullptr;
};

/// A coarse depth map of one byte per pixel, as the network gives it.
class SpeDep : public NetAlgo<SpeDepProcParam, AlgoConfig> {
public:
    using NetAlgo::NetAlgo;

    ResImageInfo getResultImageInfo() const;

    int process(SpeDepProcParam& param) override;

private:
    int checkModel() const override;
    int prev(const SpeDepProcParam& param);
};

}  // namespace zarn
