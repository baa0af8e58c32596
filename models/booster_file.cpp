#include "booster_file.h"

#include <functional>

namespace zarn::models {
namespace {

constexpr int32_t kVersion = 1;
constexpr size_t kHeaderBytes = 12;
constexpr size_t kNameFieldBytes = 24;

template <typename T>
void put(std::string& file, T value) {
    static_assert(sizeof value == 4);
    file.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T, typename Field = std::identity>
void putEach(std::string& file, const std::vector<T>& items, Field field = {}) {
    for (const T& item : items) {
        put(file, std::invoke(field, item));
    }
}

void putEnsemble(std::string& file, const Ensemble& ensemble) {
    put<int32_t>(file, ensemble.roots.size());
    put<int32_t>(file, ensemble.nodes.size());
    put<int32_t>(file, ensemble.leaves.size());
    std::string nameField = static_cast<char>(2 * ensemble.name.size()) + ensemble.name;
    nameField.resize(kNameFieldBytes);
    file += nameField;
    put(file, ensemble.featureNum);

    putEach(file, ensemble.roots);
    putEach(file, ensemble.nodes, &TreeNode::feature);
    putEach(file, ensemble.nodes, &TreeNode::cut);
    putEach(file, ensemble.nodes, &TreeNode::below);
    putEach(file, ensemble.nodes, &TreeNode::otherwise);
    putEach(file, ensemble.leaves);
    for (int32_t tree = 0; tree < std::ssize(ensemble.roots); ++tree) {
        put(file, tree);
    }
    put<int32_t>(file, ensemble.bases.size());
    putEach(file, ensemble.bases);
}

}  // namespace

std::string boosterFile(const std::vector<Ensemble>& ensembles) {
    std::string records;
    for (const Ensemble& ensemble : ensembles) {
        putEnsemble(records, ensemble);
    }
    std::string header;
    put(header, kVersion);
    put<int32_t>(header, kHeaderBytes + records.size());
    put<int32_t>(header, ensembles.size());
    return header + records;
}

}  // namespace zarn::models
