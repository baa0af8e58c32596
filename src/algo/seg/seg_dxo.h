#pragma once

#include "algo/seg/seg_single_mask.h"

namespace zarn {

struct DxoSegProcParam {
    int32_t rotation = 0;
    VImageF image{};
    ZARNSegData* segData = nullptr;
};

/// A binary mask that is 255 where the network's output is low.
class DxoSeg : public SingleMaskSeg<DxoSegProcParam, SegRoiConfig> {
public:
    using SingleMaskSeg::SingleMaskSeg;

    int process(DxoSegProcParam& param) override;

private:
    int checkModel() const override;
    int post(const VImage& mask, int rotation) const;
};

}  // namespace zarn
