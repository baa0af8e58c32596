/*
 * Fills the config sections of three classifiers from their XML nodes and logs part of what was
 * read. The parsers at the end of the file call the helpers above them for each table, then settle
 * whether the section is enabled. They read no model settings themselves: the first two copy
 * isValid from cfg.model, so the model must be filled in before they are called. A section's
 * isValid is what the ability table's serve() looks at to enable an ability.
 */
#include "base/check.h"
#include "core/config/sections.h"
#include "core/config/xml_values.h"

namespace zarn {
namespace {

// A longer name is cut, not refused: of 35 characters the first 29 remain.
constexpr size_t kMaxClusterNameLength = 29;

// The id of an item is its place in the array, so items may come in any order, and places that no
// item names keep their value. An item without an id reads as -1 and is skipped with a warning,
// like any other id out of range; only a missing table is an error.
int parseClsThreshold(const XmlNode* node, ClsThresholds& thresholds) {
    const XmlNode* table = XmlReader::getNode(node, "ClsThresholds");
    ZARN_REQUIRE(table, HBXResultConfigError, "get ClsThresholdsNode failed!");
    for (const XmlNode* item : children(table, "Item")) {
        const int id = XmlReader::getIntAttribute(item, "id", -1);
        if (id < 0 || id >= ClsThresholds::kCapacity) {
            ZARN_LOGW("skip Item with id %d, outside 0 to %d", id, ClsThresholds::kCapacity - 1);
            continue;
        }
        thresholds.threshold[id] = XmlReader::getFloatAttribute(item, "threshold", 0.0f);
        // Counts items, not places: starting from 0, items with ids 0 and 3 give a count of 2,
        // though place 3 is filled.
        thresholds.count = std::min(thresholds.count + 1, ClsThresholds::kCapacity);
    }
    return HBXResultSuccess;
}

// Goes through the whole capacity and not just the count, since ids may leave gaps. The second
// line begins with place 6.
void dumpClsThreshold(const char* title, const ClsThresholds& thresholds) {
    constexpr int kPerLine = 6;
    ZARN_LOGV("%s threshold length %d", title, thresholds.count);
    for (int i = 0; i < ClsThresholds::kCapacity; i += kPerLine) {
        const float* t = &thresholds.threshold[i];
        ZARN_LOGV("%-11s %5.3f %5.3f %5.3f %5.3f %5.3f %5.3f", i == 0 ? "thresholds:" : "", t[0],
                  t[1], t[2], t[3], t[4], t[5]);
    }
}

// Stricter than parseClsThreshold(): one entry with a missing or negative subId, or a negative
// threshold, fails the whole table. Entries are packed in document order, so the place says
// nothing about the subId. maxCount must not exceed the size of the selector's arrays, as nothing
// else bounds the writes.
int parseClsSelector(const XmlNode* node, ClsSelector& selector, int maxCount) {
    ZARN_REQUIRE(node, HBXResultConfigError, "node is nullptr!");
    const XmlNode* table = XmlReader::getNode(node, "ClsSelector");
    ZARN_REQUIRE(table, HBXResultConfigError, "get ClsSelNode failed!");
    int i = 0;
    for (const XmlNode* entry : children(table, "selector", std::max(maxCount, 0))) {
        selector.subId[i] = XmlReader::getIntAttribute(entry, "subId", -1);
        selector.threshold[i] = XmlReader::getFloatAttribute(entry, "threshold", 0.0f);
        ZARN_REQUIRE(selector.subId[i] >= 0 && selector.threshold[i] >= 0.0f, HBXResultConfigError,
                     "selector %d invalid subId %d!", i, selector.subId[i]);
        ++i;
    }
    // Set only once every entry has passed, so a failure leaves the old count, though the arrays
    // may already hold new entries. An empty table gives 0 and succeeds.
    selector.count = i;
    return HBXResultSuccess;
}

int parseClusterConfig(const XmlNode* node, int minSubId, int maxSubId, ClsCluster& cluster) {
    const char* name = XmlReader::getStringAttribute(node, "name", nullptr);
    ZARN_REQUIRE(name, HBXResultConfigError, "parse cluster.name failed!");
    copyText(cluster.name, std::string_view(name).substr(0, kMaxClusterNameLength));
    // The present value is the default, so a cluster without the attribute keeps the threshold it
    // came with.
    cluster.threshold = XmlReader::getFloatAttribute(node, "threshold", cluster.threshold);

    const char* subset = XmlReader::getStringAttribute(node, "subset", nullptr);
    ZARN_REQUIRE(subset, HBXResultConfigError, "parse cluster.subset failed!");
    cluster.featNum = scanNumbers<int32_t>(subset, isDigit, cluster.featIdx);
    // Both limits are allowed: with minSubId 10 and maxSubId 20, the ids 10 and 20 pass and 21
    // fails the cluster.
    for (const int32_t subId : std::span(cluster.featIdx, cluster.featNum)) {
        ZARN_REQUIRE(subId >= minSubId && subId <= maxSubId, HBXResultConfigError,
                     "invalid subId %d!", subId);
    }
    return HBXResultSuccess;
}

int parseClsBinConf(const XmlNode* node, const std::string& basePath, SpeOpenSetConfig& cfg) {
    const XmlNode* bin = XmlReader::getNode(node, "ClsBinConfig");
    ZARN_REQUIRE(bin, HBXResultConfigError, "get ClsBinNode failed!");
    const char* path = XmlReader::getStringAttribute(bin, "path", nullptr);
    ZARN_REQUIRE(path, HBXResultConfigError, "parse BinConfig.FilePath failed!");
    copyText(cfg.binPath, basePath + "/" + path);  // even a path that begins with "/"

    cfg.minSubId = XmlReader::getIntAttribute(bin, "minSubId", 0);
    cfg.maxSubId = XmlReader::getIntAttribute(bin, "maxSubId", 0);
    // Must come before the clusters, which are checked against this range. Both ends default to 0,
    // so a node that gives neither fails here, as 0 is not below 0.
    ZARN_REQUIRE(cfg.minSubId < cfg.maxSubId, HBXResultConfigError,
                 "invalid configuration! minSubId %d maxSubId %d", cfg.minSubId, cfg.maxSubId);

    for (const XmlNode* entry : children(bin, "cluster", SpeOpenSetConfig::kMaxClusters)) {
        // Appends at clusterNum, which this function never resets, so cfg must arrive with it at
        // 0; the limit on the loop then keeps the index inside the array.
        ClsCluster& cluster = cfg.cluster[cfg.clusterNum++];
        ZARN_STEP("parseClusterConfig",
                  parseClusterConfig(entry, cfg.minSubId, cfg.maxSubId, cluster));
    }
    return HBXResultSuccess;
}

// Puts a space before each id: 3 and 7 give " 3 7", and an empty subset gives an empty text.
std::string subsetToString(const ClsCluster& cluster) {
    std::string text;
    for (const int32_t subId : std::span(cluster.featIdx, cluster.featNum)) {
        text += ' ';
        text += std::to_string(subId);
    }
    return text;
}

void dumpOpenSetConfig(const SpeOpenSetConfig& cfg) {
    dumpClsThreshold("clsOpenSetConfig.clsThreshold.general", cfg.general);
    ZARN_LOGV("clsOpenSetConfig.clsThreshold.openset length %d", cfg.openset.count);
    for (int i = 0; i < cfg.openset.count; ++i) {
        ZARN_LOGV("subId %-4d threshold %-9.6f", cfg.openset.subId[i], cfg.openset.threshold[i]);
    }
    ZARN_LOGV("clsOpenSetConfig.clsBinConfig clusterNum %d minSubIdx %d maxSubIdx %d binPath %s",
              cfg.clusterNum, cfg.minSubId, cfg.maxSubId, cfg.binPath);
    for (const ClsCluster& cluster : std::span(cfg.cluster, cfg.clusterNum)) {
        ZARN_LOGV("name %-20s threshold %-6.4f subset %s", cluster.name, cluster.threshold,
                  subsetToString(cluster).c_str());
    }
}

int parseFaceExpandRatio(const XmlNode* node, std::span<float> ratios) {
    const char* text = XmlReader::getStringSubData(node, "FaceExpandRatio", nullptr);
    ZARN_REQUIRE(text, HBXResultConfigError, "parseFaceExpandRatio filed!");
    // Everything but a space belongs to a number, so that "1.5" stays whole; isDigit, as used for
    // the subsets, would not take the point.
    const auto isNoSpace = [](char c) { return c != ' '; };
    scanNumbers(text, isNoSpace, ratios);
    return HBXResultSuccess;
}

}  // namespace

int parseSpeBaseConfig(const XmlNode* node, SpeBaseConfig& cfg) {
    ZARN_STEP("parseClsThreshold", parseClsThreshold(node, cfg.clsThreshold));
    // A model that is not valid is no error: the section comes out disabled and the call still
    // succeeds.
    cfg.isValid = cfg.model.isValid;
    ZARN_LOGV("cbnSPEbaseConfig.isValid %d", cfg.isValid);
    if (cfg.isValid) {
        dumpClsThreshold("cbnSPEbaseConfig.clsThreshold", cfg.clsThreshold);
    }
    return HBXResultSuccess;
}

int parseSpeOpenSetConfig(const XmlNode* node, const std::string& basePath, SpeOpenSetConfig& cfg) {
    ZARN_STEP("parseClsThreshold", parseClsThreshold(node, cfg.general));
    ZARN_STEP("parseClsSelector", parseClsSelector(node, cfg.openset, ClsSelector::kCapacity));
    ZARN_STEP("parseClsBinConf", parseClsBinConf(node, basePath, cfg));
    cfg.isValid = cfg.model.isValid;
    ZARN_LOGV("clsOpenSetConfig.isValid %d", cfg.isValid);
    if (cfg.isValid) {
        dumpOpenSetConfig(cfg);
    }
    return HBXResultSuccess;
}

int parsePllmConfig(const XmlNode* node, PllmConfig& cfg) {
    // Takes at most kMaxHeads selectors, the limit for this model, where the open set allows the
    // selector's full capacity.
    ZARN_STEP("parseClsSelector", parseClsSelector(node, cfg.heads, PllmConfig::kMaxHeads));
    ZARN_RETURN_IF_ERROR(parseFaceExpandRatio(node, cfg.FaceExpandRatio));
    return enableByModel(node, cfg);
}

}  // namespace zarn
