#pragma once

// Writes the booster file of the open-set classifier (see docs/models.md).

#include <cstdint>
#include <string>
#include <vector>

namespace zarn::models {

/// A child above 0 is another node; any other is the leaf of index -child.
struct TreeNode {
    uint32_t feature;
    float cut;
    int32_t below;
    int32_t otherwise;
};

struct Ensemble {
    std::string name;
    int32_t featureNum = 0;
    std::vector<int32_t> roots;
    std::vector<TreeNode> nodes;
    std::vector<float> leaves;
    std::vector<float> bases = {0};
};

/// The file's bytes. Nothing is checked, so a test can write a broken one.
std::string boosterFile(const std::vector<Ensemble>& ensembles);

}  // namespace zarn::models
