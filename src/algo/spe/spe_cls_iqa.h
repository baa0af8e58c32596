#pragma once

#include "algo/base/algo_config.h"
#include "algo/base/net_algo.h"
#include "image/image.h"

namespace zarn {

struct SpeIqaProcParam {
    int32_t rotation = 0;  ///< not read: the shapes of frame and network decide the turn
    float threshold = 0.5f;
    VImageF image{};
    ZARNTagData* tagData = nullptr;
};

/// Scores the quality of the middle of a frame, which the network sees undistorted.
class SpeIqa : public NetAlgo<SpeIqaProcParam, AlgoConfig> {
public:
    struct CroppedBox {
        VRect box;
        int rotation;  ///< 90 when one of frame and network is upright and the other lies, else 0
    };

    using NetAlgo::NetAlgo;

    /// The largest centred box with even edges that has the network's shape after the rotation.
    static CroppedBox calcCroppedBox(VSize image, VSize net);

    int getTagNum() const;

    int process(SpeIqaProcParam& param) override;
    int deinit() override;

private:
    int checkModel() const override;
    int prev(const VImage& image);

    Image mRgb;  ///< the picture on its way into a float input
};

}  // namespace zarn
