#pragma once

#include "algo/base/net_algo.h"
#include "algo/spe/spe_config.h"
#include "image/image.h"

namespace zarn {

struct SpeOptClsProcParam {
    VImageF image{};
    ZARNTagData* tagData = nullptr;
};

/// A moire decision and an optical stage, from a network that takes Y, U, V.
class SpeOptCls : public NetAlgo<SpeOptClsProcParam, SpeOptClsConfig> {
public:
    using NetAlgo::NetAlgo;

    static int getTagNum();

    int process(SpeOptClsProcParam& param) override;
    int deinit() override;

private:
    int checkModel() const override;
    int prev(const VImage& image);

    static void postU8(const qel::POKTBuff& logits, ZARNTagData& tagData,
                       const SpeOptClsConfig& cfg);
    static void postS16(const qel::POKTBuff& logits, ZARNTagData& tagData,
                        const SpeOptClsConfig& cfg);

    Image mResized;  ///< the frame at the network's size
};

}  // namespace zarn
