#pragma once

#include <cstdint>
#include <string>

#include "core/param_dump.h"
#include "qel/debugger.h"

namespace zarn {

class ResultSet;
class Session;

/// A named user of a session.
class Client {
public:
    /// A client with a dump path also sets the dumps of the default debugger.
    Client(Session& session, const ZARNClientParam* param);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    int preload(uint32_t id);
    int unload(uint32_t id);

    /// Runs an ability; null when it failed. While the client's dumps are on, each call also
    /// rewrites <dumpPath>/<dumpPrefix>_param.json.
    ResultSet* run(uint32_t id, const void* procParam);

private:
    void writeParamFile(uint32_t id, const void* procParam) const;
    void dumpParam(uint32_t id, JsonNode* root, const void* procParam) const;

    Session& mSession;
    const std::string mName;
    qel::Debugger mDebugger;
};

}  // namespace zarn
