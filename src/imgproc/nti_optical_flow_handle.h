#pragma once

// The inside of an optical-flow handle, which pre-processing writes and the tracker reads.

#include "base/rows.h"
#include "imgproc/nti_optical_flow.h"

namespace zarn {

/// One level of both pyramids.
struct ntiFlowLevel {
    uint8_t* previous = nullptr;
    uint8_t* next = nullptr;
    int32_t stride = 0;
    float scale = 1;  ///< from the coordinates of level 0 to those of this level
    VSize size;

    Rows<uint8_t> previousRows() const { return {previous, size.width, size.height, stride}; }
    Rows<uint8_t> nextRows() const { return {next, size.width, size.height, stride}; }
};

struct ntiOpticalFlowHandle {
    int maxCount = 0;
    float epsilonSquared = 0;
    int flags = 0;
    int maxLevel = 0;
    /// The start of one block: the maxLevel + 1 records, then the pixels of the previous frame's
    /// levels from 1 on, then those of the next frame's. Level 0 points at the caller's frames.
    ntiFlowLevel* levels = nullptr;
    void* memMgr = nullptr;
};

}  // namespace zarn
