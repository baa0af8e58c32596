/*
 * Parses the section that holds a grid of region weights and two threshold tables. parseMovConfig
 * reads the grid first, as the only part that can fail, then appends the table rows and marks the
 * section valid; no model record is consulted. The helpers write straight into the record and may
 * leave it half filled on an error, which is harmless only because the caller passes a fresh one
 * and discards it on failure.
 */
#include <new>

#include "base/check.h"
#include "core/config/sections.h"
#include "core/config/xml_values.h"

namespace zarn {
namespace {

constexpr size_t kMaxListLength = 1024;  ///< characters

/// Reads a list of numbers without signs or exponents. One that is too long is not read at all.
template <typename T>
int scanList(std::string_view text, std::span<T> numbers) {
    // Whatever does not belong to a number separates two of them. As integers "1.5" gives 1 and 5,
    // as floats it gives 1.5. The lambda must capture nothing, since scanNumbers takes a plain
    // function pointer.
    const auto belongs = [](char c) {
        return isDigit(c) || (std::is_floating_point_v<T> && c == '.');
    };
    return text.size() <= kMaxListLength ? scanNumbers(text, belongs, numbers) : 0;
}

int parseWeights(const XmlNode* node, int regionNum, std::vector<int32_t>& weights) {
    const char* text = XmlReader::getStringSubData(node, "BlockWeight", nullptr);
    ZARN_REQUIRE(text, HBXResultConfigError, "No block weight data found!");
    try {
        // Sizing the vector first also sets where the scan stops. A grid of 4 by 3 needs 12
        // weights: 11 are an error, while of 13 the last is ignored. Failed allocation becomes a
        // result code like the other errors.
        weights.resize(regionNum);
    } catch (const std::bad_alloc&) {
        ZARN_LOGE("malloc failed!");
        return HBXResultNoMemory;
    }
    // An overlong text gives a count of 0, which never equals `regionNum`, because
    // parseBlockWeight admits only grids of at least one region.
    const int given = scanList<int32_t>(text, weights);
    ZARN_REQUIRE(given == regionNum, HBXResultConfigError,
                 "BlockWeight needs %d weights in at most %zu characters, read %d!", regionNum,
                 kMaxListLength, given);
    return HBXResultSuccess;
}

int parseBlockWeight(const XmlNode* node, MovConfig& cfg) {
    const XmlNode* grid = XmlReader::getNode(node, "BlockWeight");
    // The grid is optional; without it the record keeps its default grid.
    if (!grid) {
        return HBXResultSuccess;
    }
    const int horNum = XmlReader::getIntAttribute(grid, "horNum", 0);
    const int verNum = XmlReader::getIntAttribute(grid, "verNum", 0);
    // Each side must lie in 1 to kMaxRegionNum. An absent attribute reads as 0 and is refused as
    // well.
    if (std::min(horNum, verNum) < 1 || std::max(horNum, verNum) > MovConfig::kMaxRegionNum) {
        ZARN_LOGW("Invalid configuration! horNum %d verNum %d", horNum, verNum);
        return HBXResultConfigError;
    }
    // With `use` 0 or absent the weights are not read, but the grid size below still applies.
    if (XmlReader::getIntAttribute(grid, "use", 0) != 0) {
        ZARN_RETURN_IF_ERROR(parseWeights(node, horNum * verNum, cfg.weightData));
    }
    cfg.horRegionNum = horNum;
    cfg.verRegionNum = verNum;
    return HBXResultSuccess;
}

/// Adds the elements called `name` to the table. What a list leaves out keeps its value.
void parseMVThreshold(const XmlNode* node, const char* name, std::span<MVThreshold> table,
                      int32_t& count) {
    // The limit is the number of free rows: with 3 of 8 taken, 5 more elements are read and the
    // rest ignored. `count` must not exceed the table size, or the unsigned difference would wrap
    // round.
    for (const XmlNode* element : children(node, name, table.size() - count)) {
        MVThreshold& entry = table[count++];
        entry.minUIZoom = XmlReader::getFloatAttribute(element, "minUIZoom", 0.0f);
        entry.maxUIZoom = XmlReader::getFloatAttribute(element, "maxUIZoom", 0.0f);
        // The returned counts are not needed: a list shorter than its array fills the front and
        // leaves the other elements at their defaults.
        scanList<float>(XmlReader::getStringAttribute(element, "global", ""), entry.global);
        scanList<float>(XmlReader::getStringAttribute(element, "current", ""), entry.current);
        scanList<float>(XmlReader::getStringAttribute(element, "local", ""), entry.local);
        scanList<int32_t>(XmlReader::getStringAttribute(element, "localNum", ""), entry.localNum);
    }
}

// The parser sets only the grid, weights and thresholds; the other values logged here are the
// record's defaults.
void dumpMovConfig(const MovConfig& cfg) {
    ZARN_LOGV("downscale %d inverTone %d", cfg.downscale, cfg.inverTone);
    ZARN_LOGV(
        "alignConfig alignMethod %d downscaleLK %d caliBrightMethod %d enableBrightCompensation %d",
        cfg.alignMethod, cfg.downscaleLK, cfg.caliBrightMethod, cfg.enableBrightCompensation);
    ZARN_LOGV(
        "meterConfig meterMethod %d downscaleBF %d horRegionNum %d verRegionNum %d weightData %p",
        cfg.meterMethod, cfg.downscaleBF, cfg.horRegionNum, cfg.verRegionNum,
        static_cast<const void*>(cfg.weightData.data()));
    ZARN_LOGV("meterConfig mvThresholdNum %d", cfg.mvThresholdNum);
    ZARN_LOGV("meterConfig hasObjMVThresholdNum %d", cfg.hasObjMVThresholdNum);
}

}  // namespace

int parseMovConfig(const XmlNode* node, MovConfig& cfg) {
    ZARN_RETURN_IF_ERROR(parseBlockWeight(node, cfg));
    parseMVThreshold(node, "MVThreshold", cfg.mvThreshold, cfg.mvThresholdNum);
    parseMVThreshold(node, "HasObjMVThreshold", cfg.hasObjMVThreshold, cfg.hasObjMVThresholdNum);
    cfg.isValid = 1;
    dumpMovConfig(cfg);
    return HBXResultSuccess;
}

}  // namespace zarn
