#pragma once

#include <cstdint>

#include "algo/base/model.h"

namespace zarn {

/// Section "SegSky".
struct SkySegConfig {
    uint32_t isValid = 0;
    ModelConfig model;
    float FliterTh = 100.0f;  ///< fewer sky pixels than this in the network's output mean no sky
};

/// Sections "SegSod" and "SegPT".
struct SegRoiConfig {
    uint32_t isValid = 0;
    int32_t roiEnable = 0;  ///< not used
    int32_t modEnable = 0;  ///< not used
    int32_t IfRevert = 0;   ///< non-zero inverts the mask; "SegSod" only
    ModelConfig model;
};

/// Section "SegPortrait".
struct PortraitSegConfig {
    uint32_t isValid = 0;
    int32_t roiEnable = 0;  ///< not used
    int32_t modEnable = 0;  ///< not used
    int32_t fullseg = 0;    ///< not used
    int32_t IfRevert = 0;   ///< non-zero inverts every mask: the subject is dark
    ModelConfig model;
    ModelConfig detModel;  ///< the portrait detector
};

/// Section "SegMattingPortrait".
struct MttPortraitConfig {
    uint32_t isValid = 0;
    int32_t IfRevert = 1;    ///< not used
    int32_t maxTiles = 4;    ///< network runs per request at most; stored as given, even below 1
    float frontTh = 128.0f;  ///< mask values below this are the subject
    // The margins around a head on the left, top, right and bottom, as shares of its size.
    float extendL = 0.3f;
    float extendT = 0.4f;
    float extendR = 0.3f;
    float extendB = 0.3f;
    ModelConfig model;
};

}  // namespace zarn
