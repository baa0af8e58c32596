/*
 * Cuts the motion map into a grid of equal regions and writes one magnitude for each into the
 * caller's LocalMV. getLocalMv clears the grid and picks the method. The mean method asks
 * locateBodies for the target: when it is found, weighBodies counts only the motion on the bodies
 * and sets the mask, otherwise each region gets its plain mean with a gain. The percentile method
 * fills a histogram per region and uses neither the attention nor the mask.
 */
#include "algo/mov/local_motion.h"

#include <numeric>
#include <optional>

#include "algo/mov/motion_histogram.h"
#include "base/check.h"
#include "base/dispatch.h"
#include "image/box_pairs.h"
#include "image/view.h"

namespace zarn {
namespace {

// Compared with cfg.localMvMethod, so the order matters: the mean is 0 and the percentile 1.
enum LocalMvMethod { kLocalByMean, kLocalByPercentile };

constexpr float kLocalPercentile = 0.9f;

/// A motion map cut into regions. What is left over at the right and the bottom belongs to none.
class RegionMap {
public:
    // Whole-number division sizes the regions: a map 100 wide in 12 columns gives regions of 8,
    // and the last 4 columns are left out. Both grid counts are divisors and must not be 0.
    RegionMap(const VImage& motionImg, const LocalMV& grid)
        : mMotions(rowsOf<float>(motionImg)),
          mHorNum(grid.horNum),
          mRegionSize{motionImg.width / grid.horNum, motionImg.height / grid.verNum} {}

    VSize regionSize() const { return mRegionSize; }
    float regionArea() const { return static_cast<float>(mRegionSize.width * mRegionSize.height); }

    // Regions are numbered row by row: with 12 columns, index 14 is column 2 of row 1.
    VRect region(int index) const {
        const int left = index % mHorNum * mRegionSize.width;
        const int top = index / mHorNum * mRegionSize.height;
        return {left, top, left + mRegionSize.width, top + mRegionSize.height};
    }

    // An empty box gives an empty view, which adds nothing to a sum or an area, so callers need no
    // test for an absent body.
    Rows<const float> motionsIn(const VRect& box) const {
        return isEmpty(box) ? Rows<const float>()
                            : mMotions.window(box.left, box.top, widthOf(box), heightOf(box));
    }

private:
    Rows<const float> mMotions;
    int mHorNum;
    VSize mRegionSize;
};

/// Adds up columns first, which vectors can do without changing the order of the additions.
float sumOf(Rows<const float> values) {
    return vectorised([=] {
        constexpr int kStrip = 64;
        float columns[kStrip] = {};
        // Every strip adds into the same 64 sums: a width of 100 takes a strip of 64, then one of
        // 36 that goes on top of the first 36 sums.
        for (int left = 0; left < values.width(); left += kStrip) {
            const int width = std::min(kStrip, values.width() - left);
            for (int y = 0; y < values.height(); ++y) {
                const float* row = values.row(y) + left;
                for (int x = 0; x < width; ++x) {
                    columns[x] += row[x];
                }
            }
        }
        return std::accumulate(columns, columns + std::min(kStrip, values.width()), 0.0f);
    });
}

/// A mean is diluted by the flat parts of a region, where no motion can be seen.
float withGain(float mean) {
    // The bounds are exclusive: a mean of 3 becomes 6 and 5 becomes 7.5, while exactly 4, or
    // anything from 7 to 12, comes back as it is.
    if (mean > 1 && mean < 4) {
        return 2 * mean;
    }
    if (mean > 4 && mean < 7) {
        return 1.5f * mean;
    }
    return mean > 12 && mean < 16 ? static_cast<float>(mean * 1.2) : mean;
}

/// The target in both frames, in pixels of the motion map. An absent one is empty.
struct Bodies {
    VRect current;
    VRect previous;
};

/// Each body grows by one region on every side. Nothing when neither frame has the target.
std::optional<Bodies> locateBodies(const Attention& attention, VSize map, const LocalMV& grid) {
    // The current list alone names the target. Its id is then looked up in both lists, so the two
    // boxes belong to the same object.
    const int targetId = attention.current.targetId;
    if (targetId == AttentionList::kNoTarget) {
        return std::nullopt;
    }
    const VSize src = attention.srcSize;
    const float scaleW = static_cast<float>(map.width) / src.width;
    const float scaleH = static_cast<float>(map.height) / src.height;
    // The size of a region in source pixels: a frame 1200 wide with 12 columns grows a body by 100
    // to the left and to the right.
    const int expandW = src.width / grid.horNum;
    const int expandH = src.height / grid.verNum;
    ZARN_LOGD("expandW %d expandH %d scaleW %.6f scaleH %.6f", expandW, expandH, scaleW, scaleH);

    bool found = false;
    const auto locate = [&](const AttentionList& list, const char* name) -> VRect {
        const AttentionObject* object = list.find(targetId);
        if (!object) {
            return {};
        }
        // Set as soon as a list holds the target, whatever clipping leaves of its box.
        found = true;
        const VRect& body = object->bodyRect;
        const VRect grown = clip(
            {body.left - expandW, body.top - expandH, body.right + expandW, body.bottom + expandH},
            src);
        const VRect mapped{saturate<int>(grown.left * scaleW), saturate<int>(grown.top * scaleH),
                           saturate<int>(grown.right * scaleW),
                           saturate<int>(grown.bottom * scaleH)};
        ZARN_LOGD("attention[%d] object.bodyRect %s %s %s",
                  static_cast<int>(object - list.attention), rectToString(body).c_str(), name,
                  rectToString(mapped).c_str());
        // The box was clipped to the source before scaling; this clip keeps the scaled one within
        // the map, from which motionsIn cuts its windows.
        return clip(mapped, map);
    };
    const Bodies bodies{locate(attention.current, "curBodyRect"),
                        locate(attention.previous, "preBodyRect")};
    return found ? std::optional(bodies) : std::nullopt;
}

/// Pixels on a body weigh `bodyMvMag`, also where the bodies overlap, and the others nothing.
void weighBodies(const RegionMap& map, const Bodies& bodies, float bodyMvMag,
                 std::span<MotionVector> regions, std::span<uint8_t> bodyMask) {
    const float area = map.regionArea();
    for (int i = 0; i < std::ssize(regions); ++i) {
        const VRect current = intersection(map.region(i), bodies.current);
        const VRect previous = intersection(map.region(i), bodies.previous);
        // Counts pixels in both boxes once: boxes of 30 and 20 pixels that share 5 give 30 + 15 =
        // 45, times bodyMvMag. The same formula serves for areas and for sums of motion.
        const auto weighted = [&](auto measure) {
            const float both = measure(map.motionsIn(intersection(current, previous)));
            const float previousOnly = measure(map.motionsIn(previous)) - both;
            // The sums are rounded separately, so the difference can fall slightly below 0 where
            // the previous box adds nothing.
            return bodyMvMag * (measure(map.motionsIn(current)) + std::max(previousOnly, 0.0f));
        };
        const float weightSum = weighted([](Rows<const float> part) {
            return static_cast<float>(part.width() * part.height());
        });
        // The divisor is the whole region, not the covered part: with a bodyMvMag of 2, a motion
        // of 6 on half the region gives 2 * 6 / 2 = 6.
        regions[i].magnitude = weighted(sumOf) / area;
        // With an area of 100 and a bodyMvMag of 5, 41 covered pixels give (205 - 100) / 4 =
        // 26.25, which passes 25; 40 give exactly 25 and do not.
        bodyMask[i] = (weightSum - area) / (bodyMvMag - 1) > area / 4;
    }
}

void getLocalMvByMean(const VImage& motionImg, const Attention& attention, float bodyMvMag,
                      const LocalMV& localMV, std::span<uint8_t> bodyMask) {
    const RegionMap map(motionImg, localMV);
    ZARN_LOGD("motionImg %s", imageToString(motionImg).c_str());
    ZARN_LOGD("cols %-3d rows %-3d regionWid %-3d regionHei %-3d bodyMvMag %-9.6f", motionImg.width,
              motionImg.height, map.regionSize().width, map.regionSize().height, bodyMvMag);

    const std::span<MotionVector> regions = localMV.all();
    if (const auto bodies = locateBodies(attention, motionImg.size(), localMV)) {
        // Writes every region and its mask entry, so the mask needs no clearing on this path. No
        // gain is applied here.
        weighBodies(map, *bodies, bodyMvMag, regions, bodyMask);
        return;
    }
    std::ranges::fill(bodyMask, 0);
    for (int i = 0; i < std::ssize(regions); ++i) {
        regions[i].magnitude = withGain(sumOf(map.motionsIn(map.region(i))) / map.regionArea());
    }
}

void getLocalMvByPercentile(const VImage& motionImg, const LocalMV& localMV) {
    const RegionMap map(motionImg, localMV);
    // For a region of 100 pixels the rank is 90. With 90 pixels at 0 and 10 at 5 the result is 5,
    // since more than 90 must be counted; with 91 at 0 it is 0.
    const int rank = static_cast<int>(map.regionArea() * kLocalPercentile);
    for (int i = 0; i < std::ssize(localMV.all()); ++i) {
        const Rows<const float> motions = map.motionsIn(map.region(i));
        // Made anew for each region, so that counts do not carry over.
        MotionHistogram histogram;
        for (int y = 0; y < motions.height(); ++y) {
            for (const float motion : motions[y]) {
                histogram.add(motion);
            }
        }
        localMV.mvData[i].magnitude = histogram.valueAtRank(rank);
    }
}

}  // namespace

int getLocalMv(const MovConfig& cfg, const VImage& motionImg, const Attention& attention,
               const LocalMV& localMV, std::span<uint8_t> bodyMask) {
    const qel::ScopeTrace trace("getLocalMv");
    // Also clears the reserved halves, and leaves zeros behind when the method is unsupported. The
    // mask is written by the mean method only.
    std::ranges::fill(localMV.all(), MotionVector{});
    switch (cfg.localMvMethod) {
        case kLocalByMean:
            getLocalMvByMean(motionImg, attention, cfg.bodyMvMag, localMV, bodyMask);
            return HBXResultSuccess;
        case kLocalByPercentile:
            getLocalMvByPercentile(motionImg, localMV);
            return HBXResultSuccess;
        default: return HBXResultUnsupported;
    }
}

}  // namespace zarn
