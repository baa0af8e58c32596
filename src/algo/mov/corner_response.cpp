#include <algorithm>
#include <cmath>

#include "algo/mov/block.h"
#include "algo/mov/corner_window.h"
#include "algo/mov/hdr_get_good_feature.h"
#include "base/check.h"
#include "base/numeric.h"
#include "image/view.h"

namespace zarn {
namespace {

/// The products of two gradients are scaled down to fit 16 bits.
constexpr int kProductShift = 5;

/// Added to the mixed product, so that all three are unsigned: processors average those at once.
constexpr int kMixedBias = 0x8000;

/// One row of each of the three products of the gradients.
struct CovRow {
    uint16_t* xx;
    uint16_t* yy;
    uint16_t* xy;
};

/// The products of the Sobel gradients in row y of an image mirrored about its outermost pixels.
/// The first and the last product are repeated at -1 and at the width.
void calcCovRow(Rows<const uint8_t> src, int y, CovRow out) {
    const int last = src.width() - 1;
    const uint8_t* above = src.row(y > 0 ? y - 1 : 1);
    const uint8_t* middle = src.row(y);
    const uint8_t* below = src.row(y + 1 < src.height() ? y + 1 : y - 1);

    const auto at = [=](int left, int x, int right) {
        const int16_t rising = above[right] - below[left];
        const int16_t falling = below[right] - above[left];
        const int16_t gx = falling + rising + 2 * (middle[right] - middle[left]);
        const int16_t gy = falling - rising + 2 * (below[x] - above[x]);
        out.xx[x] = gx * gx >> kProductShift;
        out.yy[x] = gy * gy >> kProductShift;
        out.xy[x] = (gx * gy >> kProductShift) + kMixedBias;
    };
    at(1, 0, 1);
    vectorised([=] {
        ZARN_INDEPENDENT_STEPS
        for (int x = 1; x < last; ++x) {
            at(x - 1, x, x + 1);
        }
    });
    at(last - 1, last, last - 1);

    for (uint16_t* products : {out.xx, out.yy, out.xy}) {
        products[-1] = products[0];
        products[last + 1] = products[last];
    }
}

/// The smaller eigenvalue of [[xx, xy], [xy, yy]].
void responseRow(CovRow cov, int width, uint16_t* out) {
    vectorised([=] {
        ZARN_INDEPENDENT_STEPS
        for (int x = 0; x < width; ++x) {
            const int16_t halfXx = cov.xx[x] >> 1;
            const int16_t halfYy = cov.yy[x] >> 1;
            const int16_t mixed = cov.xy[x] - kMixedBias;
            const int16_t skew = halfXx - halfYy;
            const float radius = std::sqrt(static_cast<float>(mixed * mixed + skew * skew) + 0.5f);
            out[x] = std::max(halfXx + halfYy - static_cast<int>(radius), 0);
        }
    });
}

}  // namespace

int clacCov(const VImage& src, const VImage& eig) {
    // The products of the last three source rows, and their means.
    constexpr int kRingRows = 3;
    constexpr int kProducts = 3;
    const int paddedWidth = roundUp(src.width, kWindowRowStep);
    const int pitch = paddedWidth + 2;
    Block<uint16_t> work;
    ZARN_REQUIRE(work.create((kRingRows + 1) * kProducts * pitch), HBXResultNoMemory,
                 "malloc failed!");
    std::ranges::fill(work.items(), 0);
    const auto slot = [&](int index) {
        uint16_t* first = work.items().data() + index * kProducts * pitch + 1;
        return CovRow{first, first + pitch, first + 2 * pitch};
    };
    const auto products = [&](int y) { return slot(std::clamp(y, 0, src.height - 1) % kRingRows); };
    const CovRow mean = slot(kRingRows);

    const Rows<const uint8_t> pixels = rowsOf(src);
    const Rows<uint16_t> responses = rowsOf<uint16_t>(eig);
    calcCovRow(pixels, 0, products(0));
    for (int y = 0; y < src.height; ++y) {
        const CovRow above = products(y - 1);
        const CovRow middle = products(y);
        const CovRow below = products(y + 1);
        if (y + 1 < src.height) {
            calcCovRow(pixels, y + 1, below);
        }
        for (uint16_t* CovRow::*product : {&CovRow::xx, &CovRow::yy, &CovRow::xy}) {
            ZARN_SIMD(windowRow)
            (above.*product, middle.*product, below.*product, paddedWidth, mean.*product);
        }
        responseRow(mean, src.width, responses.row(y));
    }
    return HBXResultSuccess;
}

}  // namespace zarn
