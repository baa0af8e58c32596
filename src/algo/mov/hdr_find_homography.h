#pragma once

#include <cstdint>
#include <random>

#include "algo/mov/homography.h"
#include "zarn/zarn.h"

namespace zarn {

/// A matrix in somebody's memory, row by row.
struct ntiMat {
    int32_t rows;
    int32_t cols;
    double* data;
};

/// Fits the 3 x 3 homography `H` from `src` to `dst` by RANSAC; many of the `n` pairs may be wrong.
/// The pairs within `threshold` pixels of the best sample's model move to the front of both lists
/// and give the final fit. Sampling ends after `maxIters` rounds, or as soon as a sample of right
/// pairs has been drawn with the given confidence. Equal inputs give equal results.
///
/// Fewer than four pairs give the identity, and pairs without a usable sample leave `H` as it was.
/// Returns 0, or 5 when there is no pair or no memory.
int ntiFindHomography(VPointF* src, VPointF* dst, ntiMat* H, int n, int maxIters, int threshold,
                      float confidence);

/// The least-squares homography of at least four pairs, scaled so that its last entry is 1. Returns
/// 1, or 0 with `H` untouched when the points are degenerate or that entry is 0.
int solveHomography(const VPointF* src, const VPointF* dst, ntiMat* H, int n);

/// Reads kHomographyRandTable, the fixed sequence from which samples are drawn: 2^18 numbers of six
/// decimals between 0 and 1, and then the same again. A fit uses a few dozen, so they are computed
/// as they are read.
class HomographyRandTable {
public:
    static constexpr int kSize = 1 << 18;

    float next();

private:
    static constexpr uint32_t kSeed = 1;

    std::mt19937 mEngine{kSeed};
    int mPosition = 0;
};

}  // namespace zarn
