#pragma once

#include "algo/base/net_algo.h"
#include "algo/seg/seg_config.h"
#include "algo/seg/seg_det.h"
#include "algo/seg/seg_roi.h"

namespace zarn {

/// The indices of PortraitSegProcParam::segDatas: three binary masks, then their grey maps.
enum PortraitResult {
    kPortraitBody,
    kPortraitSkin,
    kPortraitHair,
    kPortraitBodyGray,
    kPortraitSkinGray,
    kPortraitHairGray,
    kPortraitResultNum
};

struct PortraitSegProcParam {
    int32_t rotation = 0;
    VImageF image{};
    int32_t objNum = 0;
    const ZARNObjInfo* objInfos = nullptr;  ///< boxes that the region must hold
    ZARNSegData* segDatas[kPortraitResultNum] = {};
    ZARNObjData* objData = nullptr;  ///< takes the region; may be null
};

/// Masks of body, skin and hair, from a network that sees only the region around the people.
class PortraitSeg : public NetAlgo<PortraitSegProcParam, PortraitSegConfig> {
public:
    explicit PortraitSeg(const PortraitSegConfig* cfg) : NetAlgo(cfg), mDet(&cfg->detModel) {}

    int init() override;
    int deinit() override;
    int process(PortraitSegProcParam& param) override;

private:
    int checkModel() const override;
    int checkRequest(const PortraitSegProcParam& param) const;
    VRect calcRoi(const PortraitSegProcParam& param, int rotation);
    int prev(const VImage& region, int rotation);
    int post(const PortraitSegProcParam& param, const NetView& view);
    int postMask(const VImage& grayMap, const NetView& view, const qel::POKTBuff& scores);

    segDet mDet;
    Image mResized;  ///< the region at the network's size, in its own format
    Image mRgb;      ///< the same on its way into a 16-bit input
    Image mTurned;   ///< an output on its way into a region of another size
};

}  // namespace zarn
