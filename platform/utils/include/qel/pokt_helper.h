#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qel/export.h"
#include "qel/mem_alloctor.h"
#include "qel/pokt_buff.h"

namespace qel {

struct POKTNode {
    std::string name;
    bool flag = false;
    int32_t reserved = 0;
};

/// What to load. The inference kind, threads, frequency and power mode steer a device's
/// accelerators; here every model runs in floats on the caller's thread.
struct POKTInitParam {
    std::string modelPath;
    std::string modelName;
    int32_t inference = 0;
    std::vector<POKTNode> inputNodes;
    std::vector<POKTNode> outputNodes;
    int32_t threadNum = 0;
    int32_t reserved0 = 0;
    int32_t frequency = 100;
    int32_t powerMode = 2;
    uint8_t reserved1[24] = {};
};

/// Runs one model file on buffers of the caller, which have the model's own boundary types.
/// Results are 0, or 3 for a bad model or argument, 5 without memory, 6 without a model or a
/// buffer, 8 for a failed inference.
class QEL_API POKTHelper {
public:
    enum BuffKind : int32_t { kInput = 0, kOutput = 1 };
    enum LoadType : int32_t { kLoadFromFile = 1 };

    POKTHelper();
    ~POKTHelper();

    /// Replaces the loaded model. The helper owns no buffers, so it has no use for an allocator.
    int init(const POKTInitParam& param, MemAlloctor* alloctor, int32_t loadType);
    int deinit();

    // A node is picked by `name`, or by its place in the init record's list when that is null.

    /// Fills every field; `buff` is null until setBuff has given one.
    int getBuff(POKTBuff& buff, int32_t kind, int32_t index, const char* name) const;
    /// The memory must stay valid for the runs that follow.
    int setBuff(POKTBuff& buff, int32_t kind, int32_t index, const char* name);

    int run();

private:
    struct State;
    std::unique_ptr<State> mState;
};

}  // namespace qel
