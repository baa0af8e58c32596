#pragma once

// The seven stages of the tile planner, in their order. A "base" is the box of a head, or of a face
// that no head accounts for: each base is to end up in a tile.

#include "algo/seg/mtt_plan.h"
#include "algo/seg/mtt_plan_geometry.h"

namespace zarn::mtt {

using Boxes = std::vector<VRect>;

// ---- Stages 1 and 2: where the people are (mtt_plan_bases.cpp) ---------------------------------

struct PortraitRegion {
    VRect bodyBox;  ///< around the body mask's subject
    VRect portRoi;  ///< the caller's box, if there is one, else the same
};

PortraitRegion findPortraitRegion(const PlanRequest& request);

/// The heads, then the faces whose centre lies in none of them.
Boxes collectBases(std::span<const ZARNObjInfo> objects);

/// The region that no tile leaves: `portRoi` if it holds every base, else the body box.
VRect chooseRoi(const PortraitRegion& region, const Boxes& bases);

/// The indices of the bases in the order in which the people stand side by side.
std::vector<int> orderBases(const Boxes& bases, int rotation);

constexpr bool isHorizontal(int rotation) {
    return !isQuarterTurn(rotation);
}

// ---- Stages 3 and 4: what each tile must hold (mtt_plan_cover.cpp) -----------------------------

/// Per base, the box around the hair that is nearest to it; its own box if there is none.
Boxes coverHair(const PlanRequest& request, const Boxes& bases, float frontTh);

/// The covers with the configured margins, which are shares of their bases' sizes.
Boxes addMargins(const PlanRequest& request, const Boxes& bases, const Boxes& covers,
                 const MttPortraitConfig& cfg);

// ---- Stage 5: from boxes to tiles (mtt_plan_merge.cpp) -----------------------------------------

/// Fits a tile to each box; people who are close enough share one. Returns the drafts.
Boxes mergeAndFinalize(const PlanRequest& request, const Boxes& expanded,
                       const std::vector<int>& order, const VRect& roi);

// ---- Stages 6 and 7: from drafts to the plan (mtt_plan_limit.cpp) ------------------------------

/// Joins the nearest drafts until `maxTiles` are left, then those that lie within each other.
void forceMergeToLimit(Boxes& drafts, int maxTiles);

/// Makes the edges even and drops what is too small.
TilePlan fillTilePlan(const Boxes& drafts, const VImage& source);

}  // namespace zarn::mtt
