#pragma once

#include "algo/seg/seg_single_mask.h"

namespace zarn {

struct SkySegProcParam {
    int32_t rotation = 0;
    VImageF image{};
    ZARNSegData* segData = nullptr;
};

/// The sky as 1 and all else as 255. The mask stays upright, as the network saw the picture.
class SkySeg : public SingleMaskSeg<SkySegProcParam, SkySegConfig> {
public:
    using SingleMaskSeg::SingleMaskSeg;

    int process(SkySegProcParam& param) override;

private:
    int checkModel() const override;
    int post(ZARNSegData* segData) const;
};

}  // namespace zarn
