// Stages 3 and 4 of the tile planner: each head's hair, and the margins around it.

#include <array>

#include "algo/seg/mtt_plan_stages.h"
#include "base/log.h"

namespace zarn::mtt {
namespace {

/// Gives each hair pixel to the base with the nearest centre. All is in the hair mask's pixels.
class HairCover {
public:
    HairCover(const VImage& hair, int threshold, std::vector<Point> centres)
        : mHair(rowsOf(hair)),
          mThreshold(threshold),
          mCentres(std::move(centres)),
          mBoxes(mCentres.size(), {hair.width, hair.height, 0, 0}) {
        for (int y = 0; y < hair.height; ++y) {
            assign({0, hair.width}, y);
        }
    }

    /// Empty for a base that got no hair.
    const VRect& box(size_t base) const { return mBoxes[base]; }

private:
    /// The points that are nearest to one centre form a convex region. So a run whose two ends go
    /// to one base goes there whole, and only a run between two people is looked at more closely.
    void assign(Run columns, int y) {
        const Run run = trimToSubject(mHair.row(y), columns, mThreshold);
        if (run.empty()) {
            return;
        }
        const size_t base = nearestBase({run.begin, y});
        if (base == nearestBase({run.end - 1, y})) {
            mBoxes[base] = unite(mBoxes[base], {run.begin, y, run.end, y + 1});
            return;
        }
        const int middle = (run.begin + run.end) / 2;
        assign({run.begin, middle}, y);
        assign({middle, run.end}, y);
    }

    /// The first of equals.
    size_t nearestBase(Point pixel) const {
        const auto distance = [=](Point centre) { return squaredDistance(pixel, centre); };
        return std::ranges::min_element(mCentres, {}, distance) - mCentres.begin();
    }

    Rows<const uint8_t> mHair;
    int mThreshold;
    std::vector<Point> mCentres;
    Boxes mBoxes;
};

/// The factors of the frame's left, top, right and bottom; the settings speak of an upright head.
std::array<float, 4> marginFactors(const MttPortraitConfig& cfg, int rotation) {
    std::array factors{cfg.extendL, cfg.extendT, cfg.extendR, cfg.extendB};
    std::rotate(factors.begin(), factors.begin() + rotation / 90, factors.end());
    return factors;
}

int64_t margin(float factor, int64_t length) {
    return saturate<int>(factor * static_cast<float>(length));
}

}  // namespace

Boxes coverHair(const PlanRequest& request, const Boxes& bases, float frontTh) {
    const VSize source = request.source.size();
    const VSize mask = request.hair.size();
    std::vector<Point> centres;
    for (const VRect& base : bases) {
        centres.push_back(carry(centreOf(base), source, mask));
    }
    const HairCover hair(request.hair, saturate<int>(frontTh), std::move(centres));

    Boxes covers = bases;
    for (int i = 0; i < std::ssize(covers); ++i) {
        if (isEmpty(hair.box(i))) {
            ZARN_LOGW("plan step3: base[%d] no hair assigned, fallback to baseBox", i);
        } else {
            covers[i] = carry(hair.box(i), mask, source);
        }
        ZARN_LOGD("plan step3 cover[%d]: ltrb %d %d %d %d", i, ZARN_LTRB(covers[i]));
    }
    return covers;
}

Boxes addMargins(const PlanRequest& request, const Boxes& bases, const Boxes& covers,
                 const MttPortraitConfig& cfg) {
    const auto [left, top, right, bottom] = marginFactors(cfg, request.rotation);
    Boxes expanded;
    for (int i = 0; i < std::ssize(bases); ++i) {
        const int64_t width = wideWidthOf(bases[i]);
        const int64_t height = wideHeightOf(bases[i]);
        const VRect grown{saturate<int>(covers[i].left - margin(left, width)),
                          saturate<int>(covers[i].top - margin(top, height)),
                          saturate<int>(covers[i].right + margin(right, width)),
                          saturate<int>(covers[i].bottom + margin(bottom, height))};
        expanded.push_back(intersection(grown, wholeRect(request.source.size())));
        ZARN_LOGD("plan step4 exp[%d]: ltrb %d %d %d %d", i, ZARN_LTRB(expanded[i]));
    }
    return expanded;
}

}  // namespace zarn::mtt
