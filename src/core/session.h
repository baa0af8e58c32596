#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/client.h"
#include "core/param.h"
#include "core/result.h"

namespace zarn {

class Platform;

/// One process call, as its session remembers it.
struct Task {
    std::string user;
    uint64_t startNs = 0;
    uint32_t costUs = 0;
    uint32_t ability = 0;
    int32_t ret = 0;
    std::vector<uint32_t> dataKeys;
    std::vector<void*> datas;  ///< the public record of each key
    ProcParam param;
    ResultSet result;
};

/// One context of the host, such as a camera stream. It owns its clients and all their results.
class Session {
public:
    Session(Platform& platform, const ZARNSessionParam* param);
    ~Session();

    const std::string& name() const { return mName; }
    uint32_t type() const { return mType; }

    Client* createClient(const ZARNClientParam* param);
    /// Ignores a client that is not one of its own.
    int deleteClient(const Client* client);

    int preload(uint32_t id);
    int unload(uint32_t id);

    /// Runs an ability and records the call, whatever its outcome. Null when it failed.
    ResultSet* run(uint32_t id, const void* procParam, const std::string& user);

    /// Lists the calls, oldest first, in an array that lasts until the next such request.
    int getRecord(uint32_t* recordNum, ZARNRecord** records);

private:
    void perform(Task& task);

    Platform& mPlatform;
    const std::string mName;
    const uint32_t mType;

    std::mutex mMutex;       ///< guards the three sequences; never held while an ability runs
    std::list<Task> mTasks;  ///< a list: a task never moves, and a finished one joins without fail
    std::vector<ZARNRecord> mRecords;
    std::vector<std::unique_ptr<Client>> mClients;
};

}  // namespace zarn
