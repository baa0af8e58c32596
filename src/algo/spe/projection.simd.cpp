// The order of a row's steps fixes its result, so each lane works on a row of its own. The table is
// turned in registers as it passes, which spares every load a turned copy of 2 MiB.

#include "algo/spe/projection.h"

#include "base/simd.h"

ZARN_SIMD_BEGIN
namespace {

constexpr int kGroupLanes = kGroupBytes / sizeof(float);

/// More rows at once would evict each other: 4 KiB apart, they all fall into one cache set.
constexpr int kRowsAtOnce = 8;

/// Adds the products of four columns, for one vector of rows that starts at `corner`.
F32 addFourColumns(F32 sums, const float* corner, ptrdiff_t cols, const float* x) {
    const ptrdiff_t groupDistance = kGroupLanes * cols * sizeof(float);
    const F32 row0 = loadGroups<F32>(corner, groupDistance);
    const F32 row1 = loadGroups<F32>(corner + cols, groupDistance);
    const F32 row2 = loadGroups<F32>(corner + 2 * cols, groupDistance);
    const F32 row3 = loadGroups<F32>(corner + 3 * cols, groupDistance);
    const F32 evenLow = zipLow(row0, row2), oddLow = zipLow(row1, row3);
    const F32 evenHigh = zipHigh(row0, row2), oddHigh = zipHigh(row1, row3);

    // Subtracting 0 spreads a value over the lanes and, unlike adding it, changes none.
    sums = fma(x[0] - F32{}, zipLow(evenLow, oddLow), sums);
    sums = fma(x[1] - F32{}, zipHigh(evenLow, oddLow), sums);
    sums = fma(x[2] - F32{}, zipLow(evenHigh, oddHigh), sums);
    return fma(x[3] - F32{}, zipHigh(evenHigh, oddHigh), sums);
}

}  // namespace

void project(const WeightData& weights, const float* x, float* sums) {
    constexpr int kVectors = kRowsAtOnce / kLanes<F32>;
    const ptrdiff_t cols = weights.cols;
    for (int top = 0; top < weights.rows; top += kRowsAtOnce) {
        F32 band[kVectors];
        std::memcpy(band, sums + top, sizeof band);
        for (int j = 0; j < cols; j += kGroupLanes) {
            for (int v = 0; v < kVectors; ++v) {
                const float* corner = weights.data + (top + v * kLanes<F32>)*cols + j;
                band[v] = addFourColumns(band[v], corner, cols, x + j);
            }
        }
        std::memcpy(sums + top, band, sizeof band);
    }
}

ZARN_SIMD_END
