#pragma once

#include <algorithm>
#include <array>

#include "base/numeric.h"

namespace zarn {

/// Counts motions by their whole pixels; 31 and more are alike.
class MotionHistogram {
public:
    void add(float motion) { ++mCounts[std::clamp(saturate<int>(motion), 0, kBins - 1)]; }

    /// The least motion that more than `count` of the values stay below or at; 0 if there is none.
    float valueAtRank(int count) const {
        for (int bin = 0, seen = 0; bin < kBins; ++bin) {
            seen += mCounts[bin];
            if (seen > count) {
                return static_cast<float>(bin);
            }
        }
        return 0;
    }

private:
    static constexpr int kBins = 32;

    std::array<int, kBins> mCounts{};
};

}  // namespace zarn
