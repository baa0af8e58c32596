#pragma once

// The configuration records that several families use. In these and in each family's own records
// a field that the file can set is named after its key, and its initialiser is the key's default.
// `isValid` enables a section: it is 1 once the section is read and the models it needs exist.

#include <cstdint>

#include "algo/base/model.h"

namespace zarn {

/// The section of an algorithm with one network and no settings.
struct AlgoConfig {
    uint32_t isValid = 0;
    ModelConfig model;
};

/// A choice among a network's channels or outputs.
struct ClsSelector {
    static constexpr int kCapacity = 64;

    int32_t count = 0;
    int32_t subId[kCapacity] = {};  ///< not negative, but not yet checked against the network
    float threshold[kCapacity] = {};
};

}  // namespace zarn
