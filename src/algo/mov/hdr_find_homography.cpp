// The fit logs under the tag of the CV kernels, whose conventions it follows.
#define ZARN_LOG_TAG ::zarn::kNtiLogTag

#include "algo/mov/hdr_find_homography.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "base/check.h"
#include "imgproc/nti_memory.h"
#include "ntiBase/nti_log.h"
#include "olmu_log.h"

namespace zarn {
namespace {

// A homography has eight free entries and each pair fixes two, so four pairs are the fewest that
// determine one.
constexpr int kSampleSize = 4;
constexpr int kMaxSampleAttempts = 200;
constexpr double kCollinearTolerance = std::numeric_limits<float>::epsilon();
// A floor that keeps the logarithms in `roundsNeeded` from being taken of 0.
constexpr double kLeastProbability = 0x1p-127;

using Quad = std::array<VPointF, kSampleSize>;

struct Sample {
    Quad src;
    Quad dst;
};

// The caller's own lists, not copies: `Ransac::refit` reorders them in place.
struct Pairs {
    VPointF* src;
    VPointF* dst;
    int count;
};

/// One flag per pair.
using Mask = GuardedArray<uint8_t>;

// The result is null when the allocation fails, which is logged here but left to the caller to
// handle.
Mask allocateMask(int count) {
    Mask mask = allocateGuarded<uint8_t>(count);
    if (!mask) {
        qelAndroidLogPrint(kLogError, kNtiLogTag, "%s %d ptr=%p\n", __FILE__, __LINE__,
                           static_cast<void*>(mask.get()));
    }
    return mask;
}

/// Whether the last point lies on a line through two of the others.
bool isCollinear(const Quad& quad) {
    // Compares the cross product of the two vectors from the last point with a tolerance that
    // grows with their length. The comparison includes equality, so points that coincide count as
    // collinear too.
    const auto liesOn = [&](int a, int b) {
        const double ax = quad[a].x - quad[3].x;
        const double ay = quad[a].y - quad[3].y;
        const double bx = quad[b].x - quad[3].x;
        const double by = quad[b].y - quad[3].y;
        return std::abs(bx * ay - by * ax) <=
               kCollinearTolerance * (std::abs(ax) + std::abs(ay) + std::abs(bx) + std::abs(by));
    };
    return liesOn(0, 1) || liesOn(0, 2) || liesOn(1, 2);
}

/// No view of a plane mirrors some triangles of four points and not the others.
bool isFolded(const Sample& sample) {
    const auto flips = [&](int a, int b, int c) -> int {
        // Twice the signed area of the triangle; the sign is its orientation, so a negative
        // product below means that it was turned over.
        const auto area = [&](const Quad& p) {
            return (p[b].x - p[a].x) * (p[c].y - p[a].y) - (p[b].y - p[a].y) * (p[c].x - p[a].x);
        };
        return area(sample.src) * area(sample.dst) < 0;
    };
    // Four flips are a consistent mirroring of the whole quad and pass, like none at all.
    const int flipped = flips(0, 1, 2) + flips(1, 2, 3) + flips(0, 2, 3) + flips(0, 1, 3);
    return flipped != 0 && flipped != 4;
}

// Draws again until the four indices differ, which would never end with fewer than four pairs;
// `ntiFindHomography` searches only with more. A random number of 0.5 among 100 pairs picks index
// 50.
Sample drawFourPairs(const Pairs& pairs, HomographyRandTable& random) {
    Sample sample;
    std::array<int, kSampleSize> taken;
    for (int i = 0; i < kSampleSize; ++i) {
        do {
            taken[i] = static_cast<int>(random.next() * static_cast<float>(pairs.count));
        } while (std::count(taken.begin(), taken.begin() + i, taken[i]) > 0);
        sample.src[i] = pairs.src[taken[i]];
        sample.dst[i] = pairs.dst[taken[i]];
    }
    return sample;
}

std::optional<Sample> drawUsableSample(const Pairs& pairs, HomographyRandTable& random) {
    for (int attempt = 0; attempt < kMaxSampleAttempts; ++attempt) {
        const Sample sample = drawFourPairs(pairs, random);
        if (!isCollinear(sample.src) && !isCollinear(sample.dst) && !isFolded(sample)) {
            return sample;
        }
    }
    return std::nullopt;
}

/// Flags the pairs that the model explains, and returns their number.
int markInliers(Pairs pairs, const double* model, float threshold, uint8_t* isInlier) {
    std::array<float, 9> h;
    std::copy_n(model, h.size(), h.begin());
    int count = 0;
    for (int i = 0; i < pairs.count; ++i) {
        const auto [x, y] = pairs.src[i];
        const float w = 1 / (h[6] * x + h[7] * y + 1);
        const float dx = pairs.dst[i].x - (h[0] * x + h[1] * y + h[2]) * w;
        const float dy = pairs.dst[i].y - (h[3] * x + h[4] * y + h[5]) * w;
        // Squares on both sides save the root. With a threshold of 3, an error of exactly 3 pixels
        // still fits.
        const bool fits = dx * dx + dy * dy <= threshold * threshold;
        isInlier[i] = fits;
        count += fits;
    }
    return count;
}

/// The rounds, at most `maxIters`, after which one sample has held only inliers with the given
/// confidence.
int roundsNeeded(int inliers, int count, double confidence, int maxIters) {
    const double outlierShare = static_cast<double>(count - inliers) / count;
    // The chance that a sample holds at least one outlier. With 50 inliers among 100 pairs it is 1
    // - 0.5^4 = 0.9375; at a confidence of 0.99 the result is then ln 0.01 / ln 0.9375, about 71
    // rounds.
    const double sampleFails = 1 - std::pow(1 - outlierShare, kSampleSize);
    // With no outliers one sample is enough, and 0 ends the search at once.
    if (sampleFails < kLeastProbability) {
        return 0;
    }
    const double logRisk =
        std::log(std::max(1 - std::clamp(confidence, 0.0, 1.0), kLeastProbability));
    const double logFails = std::log(sampleFails);
    // The product is compared before dividing, so that the quotient can't exceed `maxIters` or
    // divide by 0. The logarithm is 0 when inliers are so rare that the chance of failure rounds
    // to 1.
    return logFails < 0 && maxIters * -logFails > -logRisk
               ? static_cast<int>(std::round(logRisk / logFails))
               : maxIters;
}

/// The search for the model that most pairs agree with.
class Ransac {
public:
    // The second mask is requested only after the first succeeds, so testing `mMask` alone tells
    // whether both are there. Swapping them later doesn't change that.
    explicit Ransac(Pairs pairs) : mPairs(pairs), mBestMask(allocateMask(pairs.count)) {
        if (mBestMask) {
            mMask = allocateMask(pairs.count);
        }
    }

    bool hasMemory() const { return mMask != nullptr; }
    int bestCount() const { return mBestCount; }

    /// Each sample's model passes through `H`.
    void search(ntiMat* H, int maxIters, int threshold, float confidence) {
        HomographyRandTable random;
        for (int round = 0; round < maxIters; ++round) {
            const std::optional<Sample> sample = drawUsableSample(mPairs, random);
            if (!sample) {
                if (round == 0) {
                    qelAndroidLogPrint(kLogWarning, kNtiLogTag, "no find!");
                }
                return;
            }
            if (!solveHomography(sample->src.data(), sample->dst.data(), H, kSampleSize)) {
                continue;
            }
            const int count = markInliers(mPairs, H->data, threshold, mMask.get());
            // A tie keeps the earlier model, and at least four inliers are required because
            // `refit` solves from them.
            if (count > mBestCount && count >= kSampleSize) {
                std::copy_n(H->data, mBestModel.size(), mBestModel.begin());
                // Keeps the flags without copying; the next round overwrites those of the former
                // best.
                std::swap(mBestMask, mMask);
                mBestCount = count;
                // The limit can only fall, and it counts the rounds already done. If it is now at
                // or below them, the loop ends.
                maxIters = roundsNeeded(count, mPairs.count, confidence, maxIters);
            }
        }
    }

    /// Fits all inliers of the best sample, whose own model stands if that fails.
    void refit(ntiMat* H) {
        // Packs the inliers at the front in their order. `kept` never passes `i`, so no pair is
        // overwritten before it is read: flags 1, 0, 1 move pair 2 to place 1.
        for (int i = 0, kept = 0; i < mPairs.count; ++i) {
            if (mBestMask[i]) {
                mPairs.src[kept] = mPairs.src[i];
                mPairs.dst[kept++] = mPairs.dst[i];
            }
        }
        // Must come before the solving, which leaves `H` untouched on failure; otherwise the model
        // of the last sample tried would remain there.
        std::ranges::copy(mBestModel, H->data);
        solveHomography(mPairs.src, mPairs.dst, H, mBestCount);
    }

private:
    Pairs mPairs;
    Mask mBestMask;
    Mask mMask;
    Homography mBestModel{};
    int mBestCount = 0;
};

}  // namespace

float HomographyRandTable::next() {
    constexpr double kMillion = 1e6;
    // After `kSize` numbers the engine starts over. The position becomes 1, not 0, because this
    // call already reads the first number again.
    if (mPosition++ == kSize) {
        mEngine.seed(kSeed);
        mPosition = 1;
    }
    const float unit = static_cast<float>(mEngine()) * 0x1p-32f;
    const auto rounded = static_cast<float>(std::round(unit * kMillion) / kMillion);
    // The upper bound keeps a draw times the number of pairs below that number, so the index stays
    // in the list even where the conversion to float rounds up to 1.
    return std::clamp(rounded, 0.000001f, 0.99999f);
}

int ntiFindHomography(VPointF* src, VPointF* dst, ntiMat* H, int n, int maxIters, int threshold,
                      float confidence) {
    const Stopwatch watch;
    Ransac ransac({src, dst, n});
    if (ransac.hasMemory()) {
        if (n > kSampleSize) {
            // The order of the tests matters: with fewer than four pairs the solver, which needs
            // four, is not called. Exactly four are solved directly, and the identity also stands
            // in if they are degenerate.
            ransac.search(H, maxIters, threshold, confidence);
        } else if (n < kSampleSize || !solveHomography(src, dst, H, n)) {
            std::ranges::copy(kIdentityHomography, H->data);
        }
    }
    // Stays 0 without a search or without a model that four pairs fit; then the lists keep their
    // order and `H` is not refitted.
    if (ransac.bestCount() > 0) {
        ransac.refit(H);
        n = ransac.bestCount();
    }
    ZARN_LOGV("featureNum %d timecost %6.3f ms", n, watch.milliseconds());
    return ransac.hasMemory() ? HBXResultSuccess : HBXResultNoMemory;
}

}  // namespace zarn
