/*
 * Measures the levels of Gray images and changes them through curves of 256 entries. Histograms
 * pass between the methods in cumulative form and are split into counts per level where levels are
 * moved or clipped. `calcHistAndBright` makes the histogram; the `caliBright` methods then replace
 * pixels and histogram together, so that the result can serve `brightMapping`, which changes
 * pixels alone. A histogram handed in must belong to the image beside it, because the curves are
 * built from it without looking at the pixels again.
 */
#include <algorithm>
#include <cmath>
#include <numeric>

#include "algo/mov/mov_img_ops.h"
#include "base/numeric.h"
#include "image/view.h"

namespace zarn {
namespace {

constexpr int kLevels = 256;

using ToneCurve = std::array<uint8_t, kLevels>;
using LevelCounts = std::array<int32_t, kLevels>;

// Undoes `accumulated`: entries 3, 3, 10 become counts 3, 0, 7. The first entry is kept as it is.
LevelCounts countsOf(const CumulativeHist& hist) {
    LevelCounts counts;
    std::adjacent_difference(hist.begin(), hist.end(), counts.begin());
    return counts;
}

CumulativeHist accumulated(const LevelCounts& counts) {
    CumulativeHist hist;
    std::partial_sum(counts.begin(), counts.end(), hist.begin());
    return hist;
}

LevelCounts countEvenPixels(Rows<const uint8_t> img) {
    // Neighbours tend to be equal; with a table each, a count does not wait for the one before.
    constexpr int kTables = 4;
    std::array<LevelCounts, kTables> tables{};
    const int width = img.width();
    for (int y = 0; y < img.height(); y += 2) {
        const uint8_t* row = img.row(y);
        int x = 0;
        // Each step covers eight pixels, of which tables 0 to 3 take numbers 0, 2, 4 and 6. With a
        // width of 13 the loop runs once and leaves pixels 8, 10 and 12 to the tail.
        for (; x + 2 * kTables <= width; x += 2 * kTables) {
            for (int table = 0; table < kTables; ++table) {
                ++tables[table][row[x + 2 * table]];
            }
        }
        for (; x < width; x += 2) {
            ++tables[0][row[x]];
        }
    }
    LevelCounts counts{};
    for (const LevelCounts& table : tables) {
        std::ranges::transform(counts, table, counts.begin(), std::plus{});
    }
    return counts;
}

void applyCurve(const ToneCurve& curve, Rows<uint8_t> img) {
    for (int y = 0; y < img.height(); ++y) {
        for (uint8_t& pixel : img[y]) {
            pixel = curve[pixel];
        }
    }
}

void applyCurve(const ToneCurve& curve, Rows<uint8_t> img, CumulativeHist& hist) {
    applyCurve(curve, img);
    const LevelCounts before = countsOf(hist);
    LevelCounts after{};
    for (int level = 0; level < kLevels; ++level) {
        // Several levels may land on the same one, so their counts are added up. This gives the
        // new histogram without a second pass over the image.
        after[curve[level]] += before[level];
    }
    hist = accumulated(after);
}

/// The lowest level from `start` on whose entry is nearest to `count`.
int nearestLevel(const CumulativeHist& hist, int start, uint32_t count) {
    // Widened to signed 64 bits, as the difference of two unsigned entries would wrap when the
    // count is the larger.
    const auto distance = [&](int level) { return std::abs(int64_t{hist[level]} - count); };
    int nearest = start;
    // Past the first entry that reaches the count, the distance only grows.
    for (int level = start + 1; level < kLevels && hist[level - 1] < count; ++level) {
        // A tie keeps the lower level. With entries 10, 20, 40 and a count of 28, the distances
        // are 18, 8 and 12, so level 1 wins.
        if (distance(level) < distance(nearest)) {
            nearest = level;
        }
    }
    return nearest;
}

/// Turns a flat start into a ramp, so that the shadows keep their detail.
void rampUp(ToneCurve& curve) {
    const auto first = std::ranges::find_if(curve, [](uint8_t level) { return level > 0; });
    if (first == curve.end()) {
        return;
    }
    // With a first non-zero entry of 40 at level 4, levels 1 to 3 become 10, 20 and 30. If level 0
    // is already above 0, the length is 0 and the loop with its division never runs.
    const auto length = static_cast<int>(first - curve.begin());
    for (int level = 1; level < length; ++level) {
        curve[level] = level * *first / length;
    }
}

/// Cuts every count down to `clip` and shares the excess out evenly. Returns what is left of it.
int clipCounts(LevelCounts& counts, int clip) {
    int left = 0;
    for (const int count : counts) {
        left += std::max(count - clip, 0);
    }
    const int share = left / kLevels;
    for (int& count : counts) {
        // The gain is negative for a count above `clip`, which is how it gets cut. With a clip of
        // 100 and a share of 30, 250 drops to 100, 90 rises to 100 and 20 rises to 50. Just the
        // positive gains use up the excess.
        const int gain = std::min(share, clip - count);
        count += gain;
        left -= std::max(gain, 0);
    }
    return left;
}

/// Hands `left` out one by one, at even steps, to the levels below white that have room.
void spreadRest(LevelCounts& counts, int clip, int left) {
    constexpr int kWhite = kLevels - 1;
    for (int start = 0; start < kWhite && left > 0; ++start) {
        // Worked out anew for each pass, as `left` has shrunk: 50 left over give steps of 5. More
        // than 256 would give 0, hence the lower bound, without which the inner loop would stay on
        // one level.
        const int step = std::max(kLevels / left, 1);
        for (int level = start; level < kWhite && left > 0; level += step) {
            if (counts[level] < clip) {
                ++counts[level];
                --left;
            }
        }
    }
}

}  // namespace

int MMImgOps::calcHistAndBright(const VImage& img, CumulativeHist& hist, uint32_t& bright) {
    constexpr int kPixelsPerSample = 4;
    LevelCounts counts = countEvenPixels(rowsOf(img));
    bright = 0;
    for (uint32_t level = 0; level < kLevels; ++level) {
        // One pixel in four was counted, so this restores the scale of the whole image: 640 x 480
        // gives 76800 samples and a total of 307200. Odd sizes come out higher, as 5 x 5 gives 9
        // samples and 36.
        counts[level] *= kPixelsPerSample;
        bright += counts[level] * level;
    }
    hist = accumulated(counts);
    return HBXResultSuccess;
}

int MMImgOps::brightMapping(const CumulativeHist& ref, const CumulativeHist& src,
                            const VImage& img) {
    ToneCurve curve;
    int match = 0;
    for (int level = 0; level < kLevels; ++level) {
        // `src` never falls from one level to the next, so the search can go on from the last
        // match. That also keeps the curve from falling.
        match = nearestLevel(ref, match, src[level]);
        curve[level] = match;
    }
    rampUp(curve);
    applyCurve(curve, rowsOf(img));
    return HBXResultSuccess;
}

int MMImgOps::caliBrightGamma(const VImage& img, CumulativeHist& hist, float gamma) {
    ToneCurve curve;
    for (int level = 0; level < kLevels; ++level) {
        // Black and white stay put for any gamma above 0, and a gamma below 1 brightens what lies
        // between: 0.5 takes level 64 to about 127.75.
        curve[level] = saturate<uint8_t>(255 * std::pow(level / 255.0, double{gamma}));
    }
    applyCurve(curve, rowsOf(img), hist);
    return HBXResultSuccess;
}

int MMImgOps::caliBrightEqualize(const VImage& img, CumulativeHist& hist) {
    ToneCurve curve;
    std::ranges::transform(hist, curve.begin(), [&](uint32_t count) {
        // The share of pixels at or below a level, stretched to 255: half of them gives 127.5. On
        // odd sizes the total can exceed the pixel count, and `saturate` then holds the result at
        // 255.
        const float level = static_cast<float>(count) * 255 / img.height / img.width;
        return saturate<uint8_t>(level + 0.5);
    });
    applyCurve(curve, rowsOf(img), hist);
    return HBXResultSuccess;
}

int MMImgOps::caliBrightClipHist(const VImage& img, CumulativeHist& hist, int clip) {
    LevelCounts counts = countsOf(hist);
    const int left = clipCounts(counts, clip);
    spreadRest(counts, clip, left);

    const CumulativeHist target = accumulated(counts);
    // `hist` is still the source of the mapping here, so it may be replaced only afterwards. It
    // then holds the histogram aimed at, which the pixels approximate.
    brightMapping(target, hist, img);
    hist = target;
    return HBXResultSuccess;
}

}  // namespace zarn
