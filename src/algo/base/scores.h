#pragma once

// From a network's logits to probabilities and decisions.

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/numeric.h"

namespace zarn {

/// e^v to about 4%, by writing v * 2^23 / ln 2 plus the exponent bias into the bits of a float.
/// Beyond about 88 the bits are no finite positive number.
inline float fastExp(float v) {
    return std::bit_cast<float>(saturate<uint32_t>(std::fma(v, 12102203.0f, 1064866816.0f)));
}

inline float sigmoid(float logit) {
    return 1.0f / (1.0f + std::exp(-logit));
}

/// From 0 to 1 for every logit; NaN gives 0.
inline float fastSigmoid(float logit) {
    // Just below this the fast exponential wraps round, and a sure "no" would become a "yes".
    constexpr float kLeastLogit = -88;
    return logit >= kLeastLogit ? 1.0f / (1.0f + fastExp(-logit)) : 0;
}

/// The probability of the class with logit `yes` against the one with logit `no`.
inline float softmaxOfTwo(float no, float yes) {
    const float weight = std::exp(yes);
    return weight / (std::exp(no) + weight);
}

/// The index of the largest value, the first of equal ones; 0 when there is none.
template <typename Values>
int argMax(const Values& values) {
    return static_cast<int>(std::ranges::max_element(values) - std::ranges::begin(values));
}

}  // namespace zarn
