// The sums are double precision, since a few weights of e^87 would overflow a float. They run down
// each column and then from left to right, so no instruction set changes their order.

#include "algo/fot/fot_heatmap.h"

#include <vector>

#include "algo/base/scores.h"
#include "algo/base/tensor.h"
#include "base/dispatch.h"

namespace zarn {
namespace {

/// Where the centre of cell k of `count` lies, from -1 at one edge to 1 at the other.
double centreOf(int k, int count) {
    return (2.0 * k + 1 - count) / count;
}

/// The sums down a few neighbouring elements of the rows, whichever cell and channel they are.
struct Strip {
    static constexpr int kWidth = 256;

    void sum(Rows<const float> logits) {
        constexpr float kLogitLimit = 87;  // keeps the weight a normal, finite float
        for (int y = 0; y < logits.height(); ++y) {
            const float* row = logits.row(y);
            const double centre = centreOf(y, logits.height());
            for (int i = 0; i < logits.width(); ++i) {
                const double weight = fastExp(std::clamp(row[i], -kLogitLimit, kLogitLimit));
                mass[i] += weight;
                momentY[i] += weight * centre;
            }
        }
    }

    double mass[kWidth] = {};
    double momentY[kWidth] = {};
};

struct Moments {
    double mass = 0, x = 0, y = 0;
};

std::vector<Moments> momentsOfChannels(const qel::POKTBuff& heatmaps) {
    const Rows<const float> logits = rowsOf<float>(heatmaps);
    std::vector<Moments> channels(heatmaps.chanNum);
    int column = 0;
    double centre = centreOf(column, heatmaps.buffWid);
    auto channel = channels.begin();
    for (int first = 0; first < logits.width(); first += Strip::kWidth) {
        const int count = std::min(Strip::kWidth, logits.width() - first);
        Strip strip;
        vectorised([&] { strip.sum(logits.window(first, 0, count, logits.height())); });
        for (int i = 0; i < count; ++i) {
            channel->mass += strip.mass[i];
            channel->x += strip.mass[i] * centre;
            channel->y += strip.momentY[i];
            if (++channel == channels.end()) {
                channel = channels.begin();
                centre = centreOf(++column, heatmaps.buffWid);
            }
        }
    }
    return channels;
}

}  // namespace

void decodeHeatmaps(const qel::POKTBuff& heatmaps, int netW, std::span<VPointF> pts) {
    const std::vector<Moments> channels = momentsOfChannels(heatmaps);
    const auto toPixels = [netW](double mean) {
        return static_cast<float>((netW - 1 + netW * mean) / 2);
    };
    for (size_t i = 0; i < pts.size(); ++i) {
        const Moments& sums = channels[i];
        pts[i] = {toPixels(sums.x / sums.mass), toPixels(sums.y / sums.mass)};
    }
}

}  // namespace zarn
