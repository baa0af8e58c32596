#pragma once

#include <memory>

#include "algo/base/algo.h"
#include "algo/base/boxes.h"
#include "algo/base/net_model.h"

namespace zarn {

struct segDetObj {
    int32_t type = 0;
    float score = 0;
    int32_t l = 0, t = 0, r = 0, b = 0;  ///< source pixels; r and b reach the last one at most
};

struct segDetProcParam {
    static constexpr int kCapacity = 10;

    int32_t rotation = 0;
    VImageF image{};
    int32_t objNum = 0;
    segDetObj objs[kCapacity];  ///< best first
};

/// Finds the people in a frame, so that PortraitSeg knows where to look.
class segDet : public AlgoBase<segDetProcParam> {
public:
    /// The model entry outlives the detector.
    explicit segDet(const ModelConfig* cfg) : mCfg(cfg) {}

    int init() override;
    int deinit() override;
    int process(segDetProcParam& param) override { return detectProcess(param); }
    int detectProcess(segDetProcParam& param);

    /// The part of a square network input that takes the turned source in its own proportions.
    static VImage letterbox(const VImage& input, const VImage& source, int rotation);

private:
    int checkModel() const;
    int detect(const VImage& source, segDetProcParam& param);
    void detPost(segDetProcParam& param, VSize source, float threshold);

    const ModelConfig* mCfg;
    Net mNet;
    std::unique_ptr<DetBox[]> mBoxes;  ///< room for kMaxCandidates, while loaded
};

}  // namespace zarn
