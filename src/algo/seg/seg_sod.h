#pragma once

#include "algo/seg/seg_roi.h"
#include "algo/seg/seg_single_mask.h"

namespace zarn {

struct SodSegProcParam {
    int32_t rotation = 0;
    VImageF image{};
    int32_t boxNum = 0;
    const VRect* boxes = nullptr;  ///< where to look; none means everywhere
    ZARNSegData* segData = nullptr;
};

/// A grey map of the salient object.
class SodSeg : public SingleMaskSeg<SodSegProcParam, SegRoiConfig> {
public:
    using SingleMaskSeg::SingleMaskSeg;

    int process(SodSegProcParam& param) override;
    int deinit() override;

    /// The region around the boxes.
    static VRect calcRoi(int boxNum, const VRect* boxes, const VImage& source);

private:
    int checkModel() const override;
    int post(const VImage& mask, const NetView& view);

    Image mTurned;  ///< the output on its way into a region of another size
};

}  // namespace zarn
