// Stage 5 of the tile planner: a tile for each head, or one for several where that costs little
// resolution.

#include <cmath>

#include "algo/seg/mtt_plan_stages.h"
#include "base/log.h"

namespace zarn::mtt {
namespace {

/// A merge that scores less is not worth the network run that it saves.
constexpr float kMinMergeScore = 0.5f;

/// A tile that a base could have, with its padding towards one of its neighbours.
struct TileCand {
    VRect tile;
    Point bias;
};

struct PlanBase {
    int baseIdx = 0;
    std::vector<TileCand> cands;
    bool merged = false;
};

/// One candidate of the base at a position in the row of people.
struct Choice {
    int position = 0;
    int cand = 0;
};

/// A way to merge a base with a partner: another base, or the index of a merged tile.
template <typename Partner>
struct Merge {
    /// Keeps the better one. The first of equal scores wins, and a NaN never does.
    void offer(const Merge& merge) {
        if (merge.score > score) {
            *this = merge;
        }
    }

    VRect tile{};
    float score = -INFINITY;
    Choice choice;
    Partner partner{};
};

class Merger {
public:
    Merger(const PlanRequest& request, const Boxes& expanded, const VRect& roi)
        : mNet(request.net),
          mHorizontal(isHorizontal(request.rotation)),
          mExpanded(expanded),
          mRoi(roi) {}

    Boxes run(const std::vector<int>& order) {
        for (int position = 0; position < std::ssize(order); ++position) {
            addBase(order[position], position, static_cast<int>(order.size()));
        }
        while (mergeBestPair()) {
        }
        ZARN_LOGD("plan step5.A done: mergedTiles=%zu remainBase=%d", mTiles.size(),
                  static_cast<int>(std::ranges::count(mBases, false, &PlanBase::merged)));
        while (joinBestBase()) {
        }
        ZARN_LOGD("plan step5.B done: mergedTiles=%zu", mTiles.size());

        Boxes drafts = mTiles;
        for (const PlanBase& base : mBases) {
            if (!base.merged) {
                drafts.push_back(fitTile(mExpanded[base.baseIdx], mNet, mRoi));
            }
        }
        ZARN_LOGD("plan step5 done: drafts=%zu", drafts.size());
        return drafts;
    }

private:
    void addBase(int baseIdx, int position, int count) {
        PlanBase base{.baseIdx = baseIdx};
        const auto addCandidate = [&](int direction) {
            const Point bias = mHorizontal ? Point{direction, 0} : Point{0, direction};
            base.cands.push_back({fitTile(mExpanded[baseIdx], mNet, mRoi, bias), bias});
        };
        if (count == 1) {
            addCandidate(0);
        }
        if (position < count - 1) {
            addCandidate(+1);
        }
        if (position > 0) {
            addCandidate(-1);
        }
        for (size_t i = 0; i < base.cands.size(); ++i) {
            const TileCand& cand = base.cands[i];
            ZARN_LOGD("plan step5 cand p=%d base=%d dir[%zu] bias=(%d,%d) ltrb=%d %d %d %d",
                      position, baseIdx, i, cand.bias.x, cand.bias.y, ZARN_LTRB(cand.tile));
        }
        mBases.push_back(std::move(base));
    }

    /// Gives the best two bases that are still alone one tile; false when no two are worth it.
    bool mergeBestPair() {
        Merge<Choice> best;
        for (int p = 0; p < std::ssize(mBases); ++p) {
            for (int q = p + 1; q < std::ssize(mBases); ++q) {
                offerPairs(p, q, best);
            }
        }
        if (best.score < kMinMergeScore) {
            return false;
        }
        logPair("merge ", best);
        mBases[best.choice.position].merged = true;
        mBases[best.partner.position].merged = true;
        mTiles.push_back(best.tile);
        return true;
    }

    void offerPairs(int p, int q, Merge<Choice>& best) const {
        for (int i = 0; i < openCandidates(p); ++i) {
            for (int j = 0; j < openCandidates(q); ++j) {
                const auto merge = rate({p, i}, mBases[q].cands[j].tile, Choice{q, j});
                logPair("", merge);
                best.offer(merge);
            }
        }
    }

    /// Lets the best base that is still alone join a merged tile; false when none is worth it.
    bool joinBestBase() {
        Merge<int> best;
        for (int p = 0; p < std::ssize(mBases); ++p) {
            for (int tile = 0; tile < std::ssize(mTiles); ++tile) {
                for (int i = 0; i < openCandidates(p); ++i) {
                    best.offer(rate({p, i}, mTiles[tile], tile));
                }
            }
        }
        if (best.score < kMinMergeScore) {
            return false;
        }
        PlanBase& base = mBases[best.choice.position];
        ZARN_LOGD("plan step5.B merge base[%d(idx=%d) dir=%d] + tile[%d] score=%.3f",
                  best.choice.position, base.baseIdx, best.choice.cand, best.partner, best.score);
        base.merged = true;
        mTiles[best.partner] = best.tile;
        return true;
    }

    /// How many candidates a base has to offer: none once it is merged.
    int openCandidates(int position) const {
        return mBases[position].merged ? 0 : static_cast<int>(mBases[position].cands.size());
    }

    template <typename Partner>
    Merge<Partner> rate(Choice choice, const VRect& partnerTile, Partner partner) const {
        const VRect& own = mBases[choice.position].cands[choice.cand].tile;
        const VRect tile = fitTile(unite(own, partnerTile), mNet, mRoi);
        return {tile, mergeScore(own, partnerTile, tile, mNet), choice, partner};
    }

    void logPair(const char* verb, const Merge<Choice>& merge) const {
        const Choice p = merge.choice;
        const Choice q = merge.partner;
        ZARN_LOGD("plan step5.A %sp=%d(base=%d dir=%d) + q=%d(base=%d dir=%d) score=%.3f", verb,
                  p.position, mBases[p.position].baseIdx, p.cand, q.position,
                  mBases[q.position].baseIdx, q.cand, merge.score);
    }

    VSize mNet;
    bool mHorizontal;
    const Boxes& mExpanded;
    VRect mRoi;
    std::vector<PlanBase> mBases;  ///< by position
    Boxes mTiles;                  ///< each serves two bases or more
};

}  // namespace

Boxes mergeAndFinalize(const PlanRequest& request, const Boxes& expanded,
                       const std::vector<int>& order, const VRect& roi) {
    return Merger(request, expanded, roi).run(order);
}

}  // namespace zarn::mtt
