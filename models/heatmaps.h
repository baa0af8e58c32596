#pragma once

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "zarn/zarn.h"

namespace zarn::models {

/// The logits of size x size heatmaps, one channel per point, whose softmax has its mean at that
/// point of a square frame: the four cells around it share the weight.
inline std::vector<float> heatmapsOf(std::span<const VPointF> points, int frameSize, int size) {
    const auto share = [=](float pixel, int cell) {
        const float position =
            (pixel + 0.5f) * static_cast<float>(size) / static_cast<float>(frameSize) - 0.5f;
        return std::max(1 - std::abs(position - static_cast<float>(cell)), 0.0f);
    };
    constexpr float kNoWeight = -30;
    std::vector<float> logits;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            for (const VPointF point : points) {
                logits.push_back(
                    std::max(std::log(share(point.x, x) * share(point.y, y)), kNoWeight));
            }
        }
    }
    return logits;
}

}  // namespace zarn::models
