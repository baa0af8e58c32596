/*
 * Corrects the brightness of an image with a gamma chosen from a histogram of sampled bytes.
 * gammaTransform() measures one image and changes another in place, through a lookup table built
 * on first use.
 */
#include "algo/seg/seg_gamma.h"

#include <cmath>

#include "algo/base/pixel_loops.h"
#include "image/view.h"

namespace zarn {
namespace {

// Gammas in tenths.
constexpr std::array kTabled = {3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 35, 40, 45};
constexpr int kNeutral = 10;
constexpr int kStandIn = 18;  ///< for a gamma that has no table

auto makeGammaTables() {
    std::array<ByteMap, kTabled.size()> tables;
    for (size_t k = 0; k < kTabled.size(); ++k) {
        for (int i = 0; i <= UINT8_MAX; ++i) {
            // The cast truncates: at gamma 1.8, 128 becomes 73.75 and is stored as 73. 0 and 255
            // map to themselves.
            tables[k][i] = static_cast<uint8_t>(255 * std::pow(i / 255.0, kTabled[k] / 10.0));
        }
    }
    return tables;
}

const ByteMap& gammaTable(int tenths) {
    static const auto gammaTables = makeGammaTables();
    // The search needs kTabled in ascending order. A gamma of 2.0 has no table and gets the one
    // for 1.8.
    const int tabled = std::ranges::binary_search(kTabled, tenths) ? tenths : kStandIn;
    return gammaTables[std::ranges::find(kTabled, tabled) - kTabled.begin()];
}

/// The distance between two samples, in bytes and in rows.
int samplingStep(VSize size) {
    constexpr int kQvgaArea = 320 * 240;
    constexpr int kVgaArea = 640 * 480;
    const int64_t area = int64_t{size.width} * size.height;
    if (area <= kQvgaArea) {
        return 1;
    }
    return area <= kVgaArea ? 2 : 4;
}

}  // namespace

LightRatios measureLight(const VImage& image) {
    const Rows<const uint8_t> rows = rowsOf(image);
    const int step = samplingStep(image.size());
    LightHistogram histogram{};
    int sampleNum = 0;
    for (int y = 0; y < image.height; y += step) {
        for (int x = 0; x < image.width; x += step, ++sampleNum) {
            // Four neighbouring values share a bin, so 0 to 255 fall into bins 0 to 63.
            ++histogram[rows.row(y)[x] / 4];
        }
    }

    const float perSample = 1 / static_cast<float>(sampleNum);
    const auto share = [&](int firstBin, int endBin) {
        float sum = 0;
        for (int bin = firstBin; bin < endBin; ++bin) {
            sum += static_cast<float>(histogram[bin]) * perSample;
        }
        return sum;
    };
    // The first three shares all start at bin 0 and so overlap; the four need not add up to 1.
    return {.night = share(0, kNightBins),
            .low = share(0, kLowBins),
            .mid = share(0, kMidBins),
            .high = share(kFirstHighBin, histogram.size())};
}

void gammaTransform(const VImage& measured, const VImage& rgb) {
    const auto tenths =
        static_cast<int>(std::lround(chooseGamma<double>(measureLight(measured)) * 10));
    if (tenths != kNeutral) {
        ZARN_SIMD(mapBytes)(rowsOf(rgb), gammaTable(tenths));
    }
}

}  // namespace zarn
