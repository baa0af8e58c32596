#pragma once

#include <vector>

#include "algo/base/boxes.h"
#include "algo/base/net_algo.h"
#include "algo/spe/spe_config.h"

namespace zarn {

struct SpeDetProcParam {
    float scoreThresh = 0.5f;  ///< not read: the threshold is fixed
    VImageF image{};
    int32_t rotation = 0;
    ZARNObjData* objData = nullptr;
};

/// Finds objects of any number of classes with a single-stage network of several grid levels.
class SpeDet : public NetAlgo<SpeDetProcParam, SpeDetConfig> {
public:
    using NetAlgo::NetAlgo;

    static constexpr int getObjMaxNum() { return 20; }

    int process(SpeDetProcParam& param) override;

private:
    int checkModel() const override;
    int prev(const VImage& image, int rotation);
    void post(const SpeDetProcParam& param) const;

    /// The size that the upright source takes in the network's input.
    static VSize calcResizedSize(VSize source, VSize net, int rotation);

    static std::vector<DetBox> decode(std::span<const qel::POKTBuff> outputs);

    /// Returns how many boxes were kept. They then stand first, best first, as fractions of the
    /// source.
    int nms(std::span<DetBox> boxes, int rotation) const;

    VRect mLetterbox{};  ///< where this call's picture lies in the input
};

}  // namespace zarn
