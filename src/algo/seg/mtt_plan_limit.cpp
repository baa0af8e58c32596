// Stages 6 and 7 of the tile planner: no more tiles than allowed, each fit to be cut from a frame.

#include <climits>

#include "algo/seg/mtt_plan_stages.h"
#include "algo/seg/seg_common.h"

namespace zarn::mtt {
namespace {

constexpr int kMinTileSide = 8;

/// The union is not fitted again: the network then sees it squeezed.
void join(Boxes& drafts, int kept, int removed) {
    drafts[kept] = unite(drafts[kept], drafts[removed]);
    drafts.erase(drafts.begin() + removed);
}

/// False when no two drafts are near enough. Any two within the largest image are.
bool joinNearest(Boxes& drafts, int maxTiles) {
    uint64_t least = INT_MAX;
    int first = 0;
    int second = 0;
    for (int i = 0; i < std::ssize(drafts); ++i) {
        for (int j = i + 1; j < std::ssize(drafts); ++j) {
            const uint64_t distance = squaredDistance(centreOf(drafts[i]), centreOf(drafts[j]));
            if (distance < least) {
                least = distance;
                first = i;
                second = j;
            }
        }
    }
    if (first == second) {
        return false;
    }
    ZARN_LOGW("plan step6 force merge: i=%d j=%d dist=%d (maxTiles=%d limit)", first, second,
              static_cast<int>(least), maxTiles);
    join(drafts, first, second);
    return true;
}

bool joinFirstNested(Boxes& drafts) {
    for (int i = 0; i < std::ssize(drafts); ++i) {
        for (int j = i + 1; j < std::ssize(drafts); ++j) {
            if (contains(drafts[i], drafts[j]) || contains(drafts[j], drafts[i])) {
                join(drafts, i, j);
                return true;
            }
        }
    }
    return false;
}

}  // namespace

void forceMergeToLimit(Boxes& drafts, int maxTiles) {
    while (std::ssize(drafts) > maxTiles && joinNearest(drafts, maxTiles)) {
    }
    while (joinFirstNested(drafts)) {
    }
}

TilePlan fillTilePlan(const Boxes& drafts, const VImage& source) {
    TilePlan plan;
    for (const VRect& draft : drafts) {
        const VRect tile = evenRegion(draft, regionLimit(source));
        if (widthOf(tile) < kMinTileSide || heightOf(tile) < kMinTileSide) {
            ZARN_LOGW("plan fillTilePlan: skip tile too small ltrb %d %d %d %d", ZARN_LTRB(tile));
            continue;
        }
        plan.roiSrc = plan.tiles.empty() ? tile : unite(plan.roiSrc, tile);
        plan.tiles.push_back(tile);
    }
    ZARN_LOGD("plan final: tiles=%zu roiSrc=ltrb %d %d %d %d", plan.tiles.size(),
              ZARN_LTRB(plan.roiSrc));
    for (size_t i = 0; i < plan.tiles.size(); ++i) {
        ZARN_LOGD("  tile[%zu] ltrb=%d %d %d %d", i, ZARN_LTRB(plan.tiles[i]));
    }
    return plan;
}

}  // namespace zarn::mtt
