/*
 * Loads boosted-tree ensembles from a binary file and scores feature vectors with them. readBin
 * passes one Reader down to readBooster, which fills a booster's arrays in file order, and
 * checkBooster then tests roots, children and base responses before the content is accepted.
 * predict relies on those tests: it follows node and leaf numbers without looking at their range,
 * and its walks end because no cycle got through. Whether a cut index fits the features is left to
 * the caller.
 */
#include "algo/spe/decision_tree.h"

#include <algorithm>
#include <array>
#include <bit>
#include <filesystem>
#include <fstream>

#include "base/check.h"

namespace zarn {
namespace {

static_assert(std::endian::native == std::endian::little, "the file is read as it lies");

/// Twice the length, the characters, a zero and padding.
using NameField = std::array<uint8_t, 24>;

/// Three counts, the name, featureDim, and one base response with its count.
constexpr size_t kLeastBoosterBytes = sizeof(NameField) + 6 * sizeof(int32_t);

/// Reads a file from front to back. It knows how much is left, so that a false count is refused
/// before anything is allocated for it. Its operations return 0, or 18 after a logged reason.
class Reader {
public:
    int open(const std::string& path) {
        std::error_code error;  // also for a pipe or a device, which might never end
        mLeft = std::filesystem::file_size(path, error);
        if (!error) {
            mStream.open(path, std::ios::binary);
        }
        ZARN_REQUIRE(mStream.is_open(), HBXResultConfigError, "read %s failed!", path.c_str());
        return HBXResultSuccess;
    }

    /// Reads the number of some items that follow, each of at least `itemBytes`.
    int readCount(const char* what, size_t itemBytes, int32_t& count) {
        ZARN_RETURN_IF_ERROR(read(count));
        // Dividing the bytes left avoids a product that could overflow, and the sign is tested
        // before the cast. With 100 bytes left and items of 16 bytes, 6 passes and 7 is refused.
        // Counts are tested one by one, so together they may still ask for too much; readBytes
        // then stops the load.
        ZARN_REQUIRE(count >= 0 && static_cast<size_t>(count) <= mLeft / itemBytes,
                     HBXResultConfigError, "booster file: %s %d does not fit the %ju bytes left",
                     what, count, mLeft);
        return HBXResultSuccess;
    }

    template <typename T>
    int read(T& value) {
        return readBytes(&value, sizeof value);
    }

    /// `count` comes from readCount.
    template <typename T>
    int read(std::vector<T>& values, int32_t count) {
        values.resize(count);
        return readBytes(values.data(), values.size() * sizeof(T));
    }

private:
    int readBytes(void* to, size_t length) {
        // The length is compared first, so the subtraction below cannot wrap around.
        ZARN_REQUIRE(length <= mLeft && mStream.read(static_cast<char*>(to), length),
                     HBXResultConfigError, "booster file: it ends early");
        mLeft -= length;
        return HBXResultSuccess;
    }

    std::ifstream mStream;
    uintmax_t mLeft = 0;
};

int readName(Reader& file, std::string& name) {
    NameField field{};
    ZARN_RETURN_IF_ERROR(file.read(field));
    // The first byte holds twice the length: for a name of 3 characters it is 6, the characters
    // are in bytes 1 to 3 and the zero is in byte 4. A length above 22 would leave the zero no
    // room, and this bound has to be tested before field[length + 1] is read.
    const size_t length = field[0] / 2;
    ZARN_REQUIRE(field[0] % 2 == 0 && length + 1 < field.size() && field[length + 1] == 0,
                 HBXResultConfigError, "booster file: bad name field, length byte %d", field[0]);
    name.assign(field.begin() + 1, field.begin() + 1 + length);
    return HBXResultSuccess;
}

int readBooster(Reader& file, Booster& booster) {
    int32_t treeNum = 0, nodeNum = 0, leafNum = 0, baseNum = 0;
    // A tree takes 8 bytes, for its root and its number, and a node takes 16, for cut index, cut
    // value and two children. The order of the reads below is the layout of the file.
    ZARN_RETURN_IF_ERROR(file.readCount("treeNum", 2 * sizeof(int32_t), treeNum));
    ZARN_RETURN_IF_ERROR(file.readCount("nodeNum", 4 * sizeof(int32_t), nodeNum));
    ZARN_RETURN_IF_ERROR(file.readCount("leafNum", sizeof(float), leafNum));
    ZARN_RETURN_IF_ERROR(readName(file, booster.name));
    ZARN_RETURN_IF_ERROR(file.read(booster.featureDim));
    ZARN_RETURN_IF_ERROR(file.read(booster.rootIndices, treeNum));
    ZARN_RETURN_IF_ERROR(file.read(booster.cutIndices, nodeNum));
    ZARN_RETURN_IF_ERROR(file.read(booster.cutValues, nodeNum));
    ZARN_RETURN_IF_ERROR(file.read(booster.leftIndices, nodeNum));
    ZARN_RETURN_IF_ERROR(file.read(booster.rightIndices, nodeNum));
    ZARN_RETURN_IF_ERROR(file.read(booster.responses, leafNum));
    ZARN_RETURN_IF_ERROR(file.read(booster.treeNumbers, treeNum));
    ZARN_RETURN_IF_ERROR(file.readCount("baseNum", sizeof(float), baseNum));
    return file.read(booster.baseResponses, baseNum);
}

std::array<int32_t, 2> childrenOf(const Booster& booster, int node) {
    return {booster.leftIndices[node], booster.rightIndices[node]};
}

/// Takes away the nodes that no other leads to, over and over; only a cycle leaves any behind.
bool hasCycle(const Booster& booster) {
    const auto nodeNum = static_cast<int>(booster.cutIndices.size());
    std::vector<uint32_t> parentNum(nodeNum);
    for (int node = 0; node < nodeNum; ++node) {
        for (const int32_t child : childrenOf(booster, node)) {
            if (child > 0) {
                // Links are counted rather than parents: a node that is both children of another
                // counts 2, and is also counted down twice below. Child 0 is a leaf, so node 0
                // keeps the count 0.
                ++parentNum[child];
            }
        }
    }
    std::vector<int> taken;
    for (int node = 0; node < nodeNum; ++node) {
        if (parentNum[node] == 0) {
            taken.push_back(node);
        }
    }
    // `taken` is result and work queue in one and grows during the walk, hence an index instead of
    // an iterator.
    for (size_t i = 0; i < taken.size(); ++i) {
        for (const int32_t child : childrenOf(booster, taken[i])) {
            if (child > 0 && --parentNum[child] == 0) {
                taken.push_back(child);
            }
        }
    }
    // Let node 0 lead to 1, 1 to 2 and 2 back to 1. Node 1 starts with 2 links, and taking node 0
    // lowers that to 1, so neither 1 nor 2 is taken and 1 < 3 reports the cycle. A cycle that no
    // root reaches is reported too.
    return std::ssize(taken) < nodeNum;
}

int checkBooster(const Booster& booster) {
    const char* name = booster.name.c_str();
    const auto nodeNum = static_cast<int>(booster.cutIndices.size());
    const auto leafNum = static_cast<int>(booster.responses.size());
    ZARN_REQUIRE(!booster.baseResponses.empty(), HBXResultConfigError,
                 "booster %s has no base response", name);
    for (const int32_t root : booster.rootIndices) {
        ZARN_REQUIRE(root >= 0 && root < nodeNum, HBXResultConfigError,
                     "booster %s: root %d is outside its %d nodes", name, root, nodeNum);
    }
    for (int node = 0; node < nodeNum; ++node) {
        for (const int32_t child : childrenOf(booster, node)) {
            // Leaf k is written as -k, so with 3 leaves the lowest child allowed is -2. Without
            // leaves 0 is refused as well.
            ZARN_REQUIRE(child > -leafNum && child < nodeNum, HBXResultConfigError,
                         "booster %s: child %d of node %d is outside its %d nodes and %d leaves",
                         name, child, node, nodeNum, leafNum);
        }
    }
    // This has to follow the range test, because hasCycle uses the children as indices.
    ZARN_REQUIRE(!hasCycle(booster), HBXResultConfigError, "booster %s has a cycle", name);
    return HBXResultSuccess;
}

template <typename T>
std::string arrayToString(const std::vector<T>& values) {
    constexpr size_t kLongestLogLine = 1024;
    std::string text;
    for (size_t i = 0; i < values.size() && text.size() < kLongestLogLine; ++i) {
        text.append(" ").append(std::to_string(values[i]));
    }
    return text;
}

}  // namespace

int DecisionTree::readBin(const std::string& path) {
    Reader file;
    // Everything is read into a local object and moved over at the end, so an early return leaves
    // the old content alone.
    DecisionTree fresh;
    ZARN_RETURN_IF_ERROR(file.open(path));
    ZARN_RETURN_IF_ERROR(file.read(fresh.version));
    ZARN_RETURN_IF_ERROR(file.read(fresh.totalSize));
    // The least size is 24 + 6 * 4 = 48 bytes, so with 100 bytes left a count above 2 is refused.
    ZARN_RETURN_IF_ERROR(file.readCount("boosterNum", kLeastBoosterBytes, fresh.boosterNum));
    ZARN_LOGD("version %d totalSize %d boosterNum %d", fresh.version, fresh.totalSize,
              fresh.boosterNum);

    for (int i = 0; i < fresh.boosterNum; ++i) {
        Booster& booster = fresh.boosters.emplace_back();
        ZARN_RETURN_IF_ERROR(readBooster(file, booster));
        ZARN_RETURN_IF_ERROR(checkBooster(booster));
    }
    *this = std::move(fresh);
    return HBXResultSuccess;
}

void DecisionTree::dump() const {
    ZARN_LOGV("totalSize %d boosterNum %d", totalSize, boosterNum);
    for (const Booster& booster : boosters) {
        ZARN_LOGV("%-20s : featureDim %d", booster.name.c_str(), booster.featureDim);
        ZARN_LOGV("rootIndices   %s", arrayToString(booster.rootIndices).c_str());
        ZARN_LOGV("cutIndices    %s", arrayToString(booster.cutIndices).c_str());
        ZARN_LOGV("cutValues     %s", arrayToString(booster.cutValues).c_str());
        ZARN_LOGV("leftIndices   %s", arrayToString(booster.leftIndices).c_str());
        ZARN_LOGV("rightIndices  %s", arrayToString(booster.rightIndices).c_str());
        ZARN_LOGV("responses     %s", arrayToString(booster.responses).c_str());
        ZARN_LOGV("treeNumbers   %s", arrayToString(booster.treeNumbers).c_str());
        ZARN_LOGV("baseResponses %s", arrayToString(booster.baseResponses).c_str());
    }
}

const Booster* DecisionTree::find(std::string_view name) const {
    // The pointer leads into `boosters` and must not be used after readBin has replaced them.
    const auto found = std::ranges::find(boosters, name, &Booster::name);
    return found != boosters.end() ? &*found : nullptr;
}

float DecisionTree::predict(const Booster& booster, std::span<const float> features, float init) {
    const auto childOf = [&](int32_t node) {
        // A feature equal to the cut value goes right, and so does a NaN, because the comparison
        // is false.
        const bool below = features[booster.cutIndices[node]] < booster.cutValues[node];
        return below ? booster.leftIndices[node] : booster.rightIndices[node];
    };
    // Trees may share nodes. Each remembers its leaf, so that no file takes longer than its size.
    constexpr int32_t kUnvisited = -1;
    std::vector<int32_t> leafOf(booster.cutIndices.size(), kUnvisited);
    std::vector<int32_t> path;

    float score = booster.baseResponses[0] + init;
    for (int32_t node : booster.rootIndices) {
        int32_t leaf = leafOf[node];
        for (path.clear(); leaf == kUnvisited;) {
            path.push_back(node);
            node = childOf(node);
            // Say root 0 leads to node 2, and node 2 to child -3. leafOf[2] is still unknown, so
            // the walk goes on; then `leaf` becomes 3, and nodes 0 and 2 both remember it. A later
            // walk that meets either of them stops there.
            leaf = node > 0 ? leafOf[node] : -node;
        }
        for (const int32_t visited : path) {
            leafOf[visited] = leaf;
        }
        score += booster.responses[leaf];
    }
    return score;
}

}  // namespace zarn
