// Where brightness is constant, a shift of d pixels across an edge of slope g changes a pixel by
// d * g. So the difference of two frames, divided by their gradient, is the motion across edges.

#include <algorithm>
#include <cmath>

#include "algo/mov/count_pixels.h"
#include "algo/mov/mov_img_ops.h"
#include "base/numeric.h"
#include "image/view.h"

namespace zarn {
namespace {

/// Differences and gradients are sums over four pixels, so four of their units are one grey level.
constexpr int kUnitsPerLevel = 4;
constexpr int32_t kMaxGradient = 1020 * 1020;
/// A larger difference, in grey levels, is never taken for noise.
constexpr int kMaxNoiseLevel = 29;

/// The 2 x 2 blocks that start in row y. The last column repeats the one before it.
void measureRow(Rows<const uint8_t> cur, Rows<const uint8_t> prev, int y, int32_t* grad,
                uint16_t* diff) {
    const int last = cur.width() - 1;
    vectorised([=, curTop = cur.row(y), curLow = cur.row(y + 1), prevTop = prev.row(y),
                prevLow = prev.row(y + 1)] {
        ZARN_INDEPENDENT_STEPS
        for (int x = 0; x < last; ++x) {
            const int16_t change = curTop[x] + curTop[x + 1] + curLow[x] + curLow[x + 1] -
                                   prevTop[x] - prevTop[x + 1] - prevLow[x] - prevLow[x + 1];
            const int16_t falling = curLow[x + 1] + prevLow[x + 1] - curTop[x] - prevTop[x];
            const int16_t rising = curTop[x + 1] + prevTop[x + 1] - curLow[x] - prevLow[x];
            diff[x] = std::abs(change);
            // The gradient is (falling + rising, falling - rising).
            grad[x] = std::min(2 * (falling * falling + rising * rising), kMaxGradient);
        }
    });
    diff[last] = diff[last - 1];
    grad[last] = grad[last - 1];
}

/// The most frequent difference from 1 to kMaxNoiseLevel grey levels: the lowest of equals, and 0
/// when there is none. Counting one level at a time runs on vectors, which a histogram does not,
/// and noise leaves so few pixels to the higher levels that they need not be counted.
int commonestDifference(Rows<const uint16_t> diff) {
    const auto countLevels = [&](int first, int last) {
        return countInRange(diff, first * kUnitsPerLevel, (last + 1) * kUnitsPerLevel - 1);
    };
    int commonest = 0;
    int most = 0;
    for (int level = 1, uncounted = countLevels(1, kMaxNoiseLevel); uncounted > most; ++level) {
        const int count = countLevels(level, level);
        uncounted -= count;
        if (count > most) {
            most = count;
            commonest = level;
        }
    }
    return commonest;
}

struct Gates {
    uint16_t diff;
    int32_t grad;
};

Gates gatesFor(float noise, const MovConfig& cfg) {
    const float diffLevel = std::max(noise, cfg.diffNoiseMin) * kUnitsPerLevel;
    const float gradLevel = std::max(noise, cfg.gradNoiseMin) * kUnitsPerLevel;
    return {saturate<uint16_t>(diffLevel), saturate<int32_t>(gradLevel * gradLevel)};
}

/// Clears the values below the gate.
template <typename T>
void applyGate(std::span<T> values, T gate) {
    vectorised([=] {
        for (T& value : values) {
            value = value < gate ? 0 : value;
        }
    });
}

void divideRow(const uint16_t* diff, const int32_t* grad, float scale, float offset,
               std::span<float> move) {
    vectorised([=] {
        for (size_t x = 0; x < move.size(); ++x) {
            const auto energy = static_cast<float>(grad[x]);
            const float pixels = diff[x] / std::sqrt(energy) * scale - offset;
            move[x] = std::max(0.0f, energy > 0 ? pixels : 0);
        }
    });
}

}  // namespace

int MMImgOps::calcMotionMap(const VImage& cur, const VImage& prev, const VImage& grad,
                            const VImage& diff, const VImage& move, const MovConfig& cfg,
                            float downscale) {
    const Rows<const uint8_t> curRows = rowsOf(cur);
    const Rows<const uint8_t> prevRows = rowsOf(prev);
    const Rows<int32_t> gradRows = rowsOf<int32_t>(grad);
    const Rows<uint16_t> diffRows = rowsOf<uint16_t>(diff);  // never negative
    for (int y = 0; y < cur.height; ++y) {
        // The last row repeats the one before it.
        measureRow(curRows, prevRows, std::min(y, cur.height - 2), gradRows.row(y),
                   diffRows.row(y));
    }
    const float noise = cfg.noiseScale * static_cast<float>(commonestDifference(diffRows));
    const Gates gates = gatesFor(noise, cfg);
    const Rows<float> moveRows = rowsOf<float>(move);
    for (int y = 0; y < cur.height; ++y) {
        applyGate(diffRows[y], gates.diff);
        applyGate(gradRows[y], gates.grad);
        divideRow(diffRows.row(y), gradRows.row(y), downscale, cfg.moveOffset, moveRows[y]);
    }
    return HBXResultSuccess;
}

}  // namespace zarn
