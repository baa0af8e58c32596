#pragma once

// The two ways to name a network for Net::load.

#include <cstddef>
#include <cstdint>

namespace zarn {

/// A model file, as the configuration names it.
struct ModelConfig {
    static constexpr size_t kTextSize = 1024;

    uint32_t isValid = 0;  ///< 1 when the entry was read whole and its file exists
    int32_t nid = 0;       ///< the configuration's own number for the model; not used
    uint32_t inference = 0;
    uint32_t powerMode = 0;
    uint32_t frequency = 0;
    uint32_t threadNum = 0;
    char name[kTextSize] = {};
    char ModelPath[kTextSize] = {};
    char INodeList[kTextSize] = {};  ///< node names, separated by spaces
    char ONodeList[kTextSize] = {};
};

/// A model that is compiled into the library. Its texts must outlive the loaded network.
struct ModelDesc {
    uint32_t inference = 0;  ///< the engine's inference kind: 2 float, 4 int8
    uint32_t powerMode = 0;  ///< not used
    uint32_t frequency = 0;  ///< a hint for the inference kinds 6 and 7
    uint32_t threadNum = 0;
    uint64_t modelSize = 0;
    const void* modelBuff = nullptr;
    const char* modelPath = nullptr;  ///< read when there is no `modelBuff`
    const char* modelName = nullptr;
    const char* sessionName = nullptr;
    int32_t iNodeNum = 0;
    const char* iNodeNames[3] = {};
    int32_t oNodeNum = 0;
    const char* oNodeNames[30] = {};  ///< in the order of the network's output buffers
};

}  // namespace zarn
