#include "abilities.h"
#include "algo/base/records.h"

namespace zarn::bench {
namespace {

VImageF portraitMask(uint32_t dataKey) {
    const auto portrait = request<ZARNSegPortraitProcParam>();
    return static_cast<const ZARNSegData*>(resultOf(kZARNSegPortrait, &portrait, dataKey))->mask;
}

/// One head gives one tile, which bears all the cost of the plan and the result.
Work oneTile() {
    static ZARNMaskInfo masks[] = {
        {.type = kZARNMaskBody, .img = portraitMask(kZARNKeyPortraitBody)},
        {.type = kZARNMaskHair, .img = portraitMask(kZARNKeyPortraitHair)}};
    static ZARNObjInfo head{.type = kZARNObjHead};
    setBox(head, scene().head());

    auto matting = request<ZARNSegMattingPortraitProcParam>();
    matting.maskNum = std::size(masks);
    matting.masks = masks;
    matting.objNum = 1;
    matting.objInfos = &head;
    return abilityWork(kZARNSegMattingPortrait, matting);
}

const AbilityRow kMatting("SegMattingPortrait, one tile", 4, oneTile);

}  // namespace
}  // namespace zarn::bench
