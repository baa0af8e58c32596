#pragma once

#include "algo/base/net_algo.h"
#include "algo/seg/mtt_plan.h"
#include "algo/seg/mtt_tile.h"
#include "image/image.h"

namespace zarn {

struct MttPortraitProcParam {
    VImageF srcImg{};
    VImageF mask0{};  ///< the body, dark
    VImageF mask1{};  ///< the skin; not read
    VImageF mask2{};  ///< the hair, dark
    int32_t rotation = 0;
    int32_t extraParam = 0;  ///< not read
    int32_t objNum = 0;
    const ZARNObjInfo* objInfos = nullptr;
    ZARNObjSegData* segData = nullptr;  ///< a whole mask like `mask0`, and getMaxTiles() entries
    VRect roiBox{};                     ///< in source pixels; may be empty
};

/// Refines the masks of body and hair into a matte, by running a network on tiles around the heads.
class MttPortrait : public NetAlgo<MttPortraitProcParam, MttPortraitConfig> {
public:
    using NetAlgo::NetAlgo;

    int init() override;
    int deinit() override;
    int process(MttPortraitProcParam& param) override;

    int getMaxTiles() const { return mCfg->maxTiles; }
    /// The size of each tile's matte.
    ResImageInfo getSegInfo() const;

private:
    int checkModel() const override;
    int checkRequest(const MttPortraitProcParam& param) const;
    int checkBufferSizes(int rotation) const;
    bool hasAllBuffers() const;

    int proc(const mtt::PlanRequest& request, const mtt::TilePlan& plan, ZARNObjSegData& segData);
    int procOnTile(const mtt::PlanRequest& request, const VRect& tile, int index,
                   const VImage& whole, ZARNObjMask& object);
    int prevOnTile(const mtt::PlanRequest& request, const VRect& tile);
    int postOnTile(int rotation, const mtt::MaskWindow& whole, const VImage& objectMask);

    // What the network takes and gives.
    VImage rgbInput() const { return imageOf(input(0), kVIFormatR8G8B8); }
    VImage guideInput() const { return imageOf(input(1), kVIFormatGray); }
    VImage alphaOutput() const { return imageOf(output(0), kVIFormatGray); }
    VImage trimapOutput() const { return imageOf(output(1), kVIFormatGray); }

    Image mResized;   ///< the tile at the input's size, in the source's format
    Image mGuide;     ///< the union of its masks, before it is turned upright
    Image mBand;      ///< the alpha's soft edge, and then the upright matte
    Image mExpanded;  ///< the soft edge with its surroundings
};

}  // namespace zarn
