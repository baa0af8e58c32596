#pragma once

// Ensembles of boosted decision trees. docs/models.md gives the format of their file.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

/// One ensemble. Its trees share the node arrays: a child above 0 is another node, and any other is
/// the leaf responses[-child]. So node 0 can only be a root.
struct Booster {
    std::string name;
    int32_t featureDim = 0;  ///< only logged
    std::vector<int32_t> rootIndices;
    std::vector<uint32_t> cutIndices;  ///< the feature that each node tests
    std::vector<float> cutValues;
    std::vector<int32_t> leftIndices;  ///< taken when the feature is below the cut value
    std::vector<int32_t> rightIndices;
    std::vector<float> responses;
    std::vector<int32_t> treeNumbers;  ///< only logged
    std::vector<float> baseResponses;  ///< the score starts at the first
};

/// The content of a booster file.
struct DecisionTree {
    /// Returns 0, or 18 after a logged reason with the content left as it was. In a file that is
    /// accepted every walk from a root ends at a leaf.
    int readBin(const std::string& path);

    /// Logs the content at verbose level.
    void dump() const;

    /// The first booster of this name, or null.
    const Booster* find(std::string_view name) const;

    /// The raw score. The file cannot vouch for `features`: it must hold every cut index.
    static float predict(const Booster& booster, std::span<const float> features, float init);

    int32_t version = 0;    ///< only logged
    int32_t totalSize = 0;  ///< only logged
    int32_t boosterNum = 0;
    std::vector<Booster> boosters;
};

}  // namespace zarn
