#pragma once

#include "algo/base/algo_config.h"
#include "algo/base/net_algo.h"

namespace zarn {

struct GlareClsProcParam {
    int32_t rotation = 0;
    VImageF image{};
    ZARNTagData* tagData = nullptr;
};

/// Chooses among the classes of one kind of glare, on a picture whose exposure it first evens out.
class SpeGlareCls : public NetAlgo<GlareClsProcParam, AlgoConfig> {
public:
    using NetAlgo::NetAlgo;

    /// 3 or 5; 0 for a model with another number of classes.
    int getTagNum() const;

    int process(GlareClsProcParam& param) override;

private:
    int checkModel() const override;

    static int gammaCorrect(const VImage& rgb);
    static int post(const qel::POKTBuff& classScores, ZARNTagData& tagData);
};

}  // namespace zarn
