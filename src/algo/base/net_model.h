#pragma once

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "algo/base/model.h"
#include "qel/pokt_buff.h"

namespace zarn {

class NetImpl;

/// One network with its input and output buffers. An algorithm fills the inputs, calls forward()
/// and reads the outputs, all on one thread. Destroying a loaded Net unloads it.
class Net {
public:
    Net();
    ~Net();

    /// Loads the model and gives it zero-filled buffers. A loaded Net keeps the model that it has.
    int load(const ModelConfig& cfg);
    int load(const ModelDesc& desc);

    /// Runs one inference; 6 when no model is loaded.
    int forward();

    /// Returns 0.
    int unload();

    bool isLoaded() const { return mImpl != nullptr; }

    /// The name of the model that was loaded last.
    const char* name() const { return mName; }

    /// One descriptor per node, in the order in which the nodes were named; empty while unloaded.
    const std::vector<qel::POKTBuff>& getIBuffs() const { return mIBuffs; }
    const std::vector<qel::POKTBuff>& getOBuffs() const { return mOBuffs; }

private:
    template <typename Impl, typename Record>
    int loadWith(const Record& record);
    static void* allocIOBuffs(std::vector<qel::POKTBuff>& iBuffs,
                              std::vector<qel::POKTBuff>& oBuffs);
    void setName(const char* name);

    std::mutex mMutex;
    void* mData = nullptr;  ///< one block for all the buffers
    std::atomic<NetImpl*> mImpl = nullptr;
    char mName[64] = {};
    std::vector<qel::POKTBuff> mIBuffs;
    std::vector<qel::POKTBuff> mOBuffs;
};

}  // namespace zarn
