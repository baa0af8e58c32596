#pragma once

#include <cstdint>

#include "algo/base/algo_config.h"

namespace zarn {

/// The score threshold of each class.
struct ClsThresholds {
    static constexpr int kCapacity = 36;

    int32_t count = 0;                ///< the number of items read, at most kCapacity
    float threshold[kCapacity] = {};  ///< by class id
};

/// One booster of the open-set classifier and the channels that feed it.
struct ClsCluster {
    static constexpr int kMaxFeatures = 30;

    char name[32] = {};  ///< the booster's name in the booster file
    float threshold = 0.5f;
    int32_t featNum = 0;
    int32_t featIdx[kMaxFeatures] = {};  ///< each from `minSubId` to `maxSubId`
};

/// Section "CbnSPEBase".
struct SpeBaseConfig {
    uint32_t isValid = 0;
    ModelConfig model;
    ClsThresholds clsThreshold;  ///< of the scene tags
};

/// Section "CbnSPEOpenSet".
struct SpeOpenSetConfig {
    static constexpr int kMaxClusters = 36;

    uint32_t isValid = 0;
    ModelConfig model;
    ClsThresholds general;  ///< of the general scene tags
    ClsSelector openset;    ///< the open-set channels that become tags
    // The channels that clusters may use, both ends included; minSubId < maxSubId.
    int32_t minSubId = 0;
    int32_t maxSubId = 0;
    char binPath[ModelConfig::kTextSize] = {};  ///< the booster file
    int32_t clusterNum = 0;
    ClsCluster cluster[kMaxClusters];
};

/// Sections "ClsOptNormal" and "ClsOptStage".
struct SpeOptClsConfig {
    uint32_t isValid = 0;
    ModelConfig model;
    float MoireTh = 0.0f;  ///< a score above this reports moire
};

/// Section "DetNObj".
struct SpeDetConfig {
    uint32_t isValid = 0;
    int32_t mode = 0;  ///< the layout of the network's outputs; no key sets it
    ModelConfig model;
};

/// Section "DetWord".
struct SpeOcrConfig {
    uint32_t isValid = 0;
    ModelConfig model;
    int32_t MaxDetNum = 0;     ///< boxes per request at most; stored as given, even below 0
    float SegThresh = 0.0f;    ///< a pixel whose probability is above this is text
    float BoxThresh = 0.0f;    ///< the least score of a box
    float UnclipRatio = 0.0f;  ///< how far each box grows outward
};

}  // namespace zarn
