#pragma once

// The projection of the open-set features, and its two compiled-in tables.

#include <cstdint>
#include <span>

#include "base/dispatch.h"

namespace zarn {

constexpr int kFeatureNum = 1024;
constexpr int kProjectedNum = 512;

/// A table of floats, row after row.
struct WeightData {
    int32_t rows = 0;
    int32_t cols = 0;
    const float* data = nullptr;
};

/// A compiled-in file as a table. A build may have replaced the file: unless its size is right,
/// `data` is null after a logged reason.
WeightData tableOf(const char* name, std::span<const uint8_t> file, int rows, int cols);

/// kProjectedNum x kFeatureNum, by tableOf.
WeightData getWeightData();
/// kFeatureNum x 1, by tableOf: what is added to each feature before the projection.
WeightData getOffsetData();

/// sums[r] = fma(x[j], weights[r][j], sums[r]) for j = 0, 1, 2 and so on, in this order. The rows
/// are a multiple of 8 and the columns of 4.
ZARN_SIMD_DECLARE(void project(const WeightData& weights, const float* x, float* sums));

}  // namespace zarn
