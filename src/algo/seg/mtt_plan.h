#pragma once

// The tile planner of portrait matting. It chooses the few rectangles of a frame on which the
// network runs, so that each head reaches it at close to its own size. It needs no network; its
// stages are in mtt_plan_stages.h.

#include <span>
#include <vector>

#include "algo/seg/seg_config.h"
#include "image/view.h"

namespace zarn::mtt {

/// Boxes are in source pixels and may have any edges. Both masks are Gray, cover the whole source
/// and show the subject dark.
struct PlanRequest {
    VImage source;  ///< only its size and format count
    VImage body;
    VImage hair;
    int rotation = 0;  ///< 0, 90, 180 or 270
    std::span<const ZARNObjInfo> objects;
    VRect roiBox{};  ///< where the people are; empty leaves that to the body mask
    VSize net;       ///< the network's input
};

struct TilePlan {
    /// At most `maxTiles`. All lie inside the source, unless `roiSrc` is empty.
    std::vector<VRect> tiles;
    VRect roiSrc{};  ///< the box around them
};

/// The time that planning takes grows with the cube of the number of heads and faces.
constexpr int kMaxHeadsAndFaces = 256;

int countHeadsAndFaces(std::span<const ZARNObjInfo> objects);

/// Cannot fail, but the plan may be empty. `cfg.maxTiles` is at least 1.
TilePlan plan(const PlanRequest& request, const MttPortraitConfig& cfg);

}  // namespace zarn::mtt
