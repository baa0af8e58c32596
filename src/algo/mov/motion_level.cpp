/*
 * Turns measured motions into levels by comparing them with the thresholds configured for the
 * current zoom. getMotionLevel picks one table entry, grades local, total, global and body motion
 * against it, and keeps the highest level as the result. It reads the region magnitudes and the
 * body mask, so getLocalMv has to fill them first.
 */
#include "algo/mov/motion_level.h"

#include <algorithm>
#include <array>

#include "base/check.h"

namespace zarn {
namespace {

constexpr int kLevelNum = MVThreshold::kLevelNum;
constexpr float kPercent = 0.01f;

// The first entry that covers the zoom wins. Ranges include their minimum but not their maximum,
// so with 1 to 2 and 2 to 5 a zoom of 2 takes the second. The pointer leads into cfg's own table
// and lives no longer than that.
const MVThreshold* findThresholds(const MovConfig& cfg, int objNum, float uiZoom) {
    const MVThreshold* table = objNum < 1 ? cfg.mvThreshold : cfg.hasObjMVThreshold;
    const int count = objNum < 1 ? cfg.mvThresholdNum : cfg.hasObjMVThresholdNum;
    ZARN_LOGD("objNum %d mvThresholdNum %d", objNum, count);
    for (int i = 0; i < count; ++i) {
        const MVThreshold& entry = table[i];
        ZARN_LOGD("i %d minUIZoom %.3f maxUIZoom %.3f uiZoom %.3f", i, entry.minUIZoom,
                  entry.maxUIZoom, uiZoom);
        if (entry.minUIZoom <= uiZoom && uiZoom < entry.maxUIZoom) {
            return &entry;
        }
    }
    return nullptr;
}

void logThresholds(const MVThreshold& entry) {
    const auto logBounds = [](const char* name, const float* b) {
        ZARN_LOGD("%-19s %6.3f %6.3f %6.3f %6.3f %6.3f", name, b[0], b[1], b[2], b[3], b[4]);
    };
    logBounds("globalMvLevelThresh", entry.global);
    logBounds("totalMvLevelThresh", entry.current);
    logBounds("localMvLevelThresh", entry.local);
    const int32_t* n = entry.localNum;
    ZARN_LOGD("localCountThresh    %6d %6d %6d %6d %6d", n[0], n[1], n[2], n[3], n[4]);
}

/// One more than the highest index that passes, or 0.
template <typename Test>
int highestLevel(Test passes) {
    int level = kLevelNum;
    while (level > 0 && !passes(level - 1)) {
        --level;
    }
    return level;
}

// For bounds 2, 4, 6, 8, 10 a motion of 7 passes index 2 and gives level 3; a motion of exactly 6
// gives 2.
int levelOf(float motion, const float* bounds) {
    return highestLevel([=](int k) { return motion > bounds[k]; });
}

/// A level is reached when enough interior regions exceed its bound.
int localLevel(const LocalMV& localMV, std::span<const int32_t> weights, const MVThreshold& entry) {
    std::array<int, kLevelNum> counts{};
    localMV.forEachInterior([&](int i) {
        const float motion = localMV.mvData[i].magnitude;
        // Weights are percentages by region index: a motion of 4 with weight 150 counts as 6.
        // Without weights the motion counts as it is.
        const float counted =
            weights.empty() ? motion : motion * static_cast<float>(weights[i]) * kPercent;
        // A region counts towards each bound it exceeds, not just the highest.
        for (int k = 0; k < kLevelNum; ++k) {
            counts[k] += counted > entry.local[k];
        }
    });
    ZARN_LOGD("motionHist %-3d %-3d %-3d %-3d %-3d", counts[0], counts[1], counts[2], counts[3],
              counts[4]);
    return highestLevel([&](int k) { return counts[k] > entry.localNum[k]; });
}

// Gives 0 when no interior region is marked, so body motion then cannot raise the level above what
// 0 earns.
float largestBodyMotion(const LocalMV& localMV, std::span<const uint8_t> bodyMask) {
    float largest = 0;
    localMV.forEachInterior([&](int i) {
        if (bodyMask[i] == 1) {
            largest = std::max(largest, localMV.mvData[i].magnitude);
        }
    });
    return largest;
}

}  // namespace

int getMotionLevel(const MovConfig& cfg, std::span<const uint8_t> bodyMask, int objNum,
                   float uiZoom, MotionResult& result) {
    const qel::ScopeTrace trace("getMotionLevel");
    const MVThreshold* entry = findThresholds(cfg, objNum, uiZoom);
    // Checked before the first write, which keeps the result unchanged on failure.
    ZARN_REQUIRE(entry, HBXResultInvalidParam, "no mvThreshold found!");
    logThresholds(*entry);

    result.localMVLevel = localLevel(result.localMV, cfg.weightData, *entry);
    result.totalMVLevel = levelOf(result.currentMotionMagnitude, entry->current);
    result.globalMVLevel = levelOf(result.globalMV[0], entry->global);
    // Where bodies were weighed, these magnitudes already include bodyMvMag, so the body bounds
    // apply to the magnified motion.
    result.maxBody = largestBodyMotion(result.localMV, bodyMask);
    result.bodyMVLevel = levelOf(result.maxBody, entry->body);
    result.levelResult = std::max(
        {result.totalMVLevel, result.localMVLevel, result.bodyMVLevel, result.globalMVLevel});
    ZARN_LOGD(
        "bodyMVLevel %d localMVLevel %d totalMVLevel %d globalMVLevel %d levelResult %d "
        "maxBody %-9.6f",
        result.bodyMVLevel, result.localMVLevel, result.totalMVLevel, result.globalMVLevel,
        result.levelResult, result.maxBody);
    return HBXResultSuccess;
}

}  // namespace zarn
