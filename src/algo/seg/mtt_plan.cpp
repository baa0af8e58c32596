#include "algo/seg/mtt_plan.h"

#include "algo/seg/mtt_debug.h"
#include "algo/seg/mtt_plan_stages.h"
#include "algo/seg/seg_common.h"

namespace zarn::mtt {
namespace {

/// The boxes of a stage on the hair mask. One that reaches out of it gets its outline on the edge.
void dumpStage(const char* name, const PlanRequest& request, const Boxes& boxes) {
    if (!dumpsOn()) {
        return;
    }
    const VSize mask = request.hair.size();
    Boxes inMask;
    for (const VRect& box : boxes) {
        inMask.push_back(clip(carry(box, request.source.size(), mask), mask));
    }
    dumpPlanBoxes(name, request.hair, inMask);
}

/// The region as it is, of any size and proportions, except that no chroma pair may be split.
TilePlan singleTilePlan(const VRect& portRoi, const VImage& source) {
    ZARN_LOGW("plan step2: no face/head detected, to single base = portRoi");
    const bool needsEven = isNV(source.format) && !isEmpty(portRoi);
    const VRect tile = needsEven ? evenRegion(portRoi, regionLimit(source)) : portRoi;
    return {{tile}, tile};
}

}  // namespace

TilePlan plan(const PlanRequest& request, const MttPortraitConfig& cfg) {
    const PortraitRegion region = findPortraitRegion(request);

    const Boxes bases = collectBases(request.objects);
    if (bases.empty()) {
        return singleTilePlan(region.portRoi, request.source);
    }
    const VRect roi = chooseRoi(region, bases);
    const auto baseNum = static_cast<int>(bases.size());
    const int maxTiles = std::min(cfg.maxTiles, baseNum);
    ZARN_LOGD("plan step2: baseBoxes=%d maxTiles=%d", baseNum, maxTiles);
    const std::vector<int> order = orderBases(bases, request.rotation);

    const Boxes covers = coverHair(request, bases, cfg.frontTh);
    dumpStage("mtt_portrait_plan_cover", request, covers);

    const Boxes expanded = addMargins(request, bases, covers, cfg);
    dumpStage("mtt_portrait_plan_exp", request, expanded);

    Boxes drafts;
    ZARN_TIMED("mergeAndFinalize", drafts = mergeAndFinalize(request, expanded, order, roi));
    dumpStage("mtt_portrait_plan_merge", request, drafts);

    ZARN_TIMED("forceMergeToLimit", forceMergeToLimit(drafts, maxTiles));

    TilePlan result;
    ZARN_TIMED("fillTilePlan", result = fillTilePlan(drafts, request.source));
    dumpStage("mtt_portrait_plan_final", request, result.tiles);
    return result;
}

}  // namespace zarn::mtt
