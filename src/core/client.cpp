/*
 * Passes a named user's calls on to the session, each within a trace scope, and can write the
 * request of a run to a JSON file. The constructor sets up the client's debugger, whose dump level
 * run() later reads to decide on the file. The part of the file that depends on the ability comes
 * from its row in the ability table.
 */
#include "core/client.h"

#include <cstdio>

#include "core/ability_table.h"
#include "core/debug_settings.h"
#include "core/guarded.h"
#include "core/session.h"

namespace zarn {
namespace {

using Json = qel::JsonWriter;

// A 64-bit address written as "0x" and 16 digits takes 19 characters with the closing zero, so 20
// are enough.
std::string formatText(const void* pointer) {
    char text[20];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

JsonNode* newNode(JsonNode* parent, const char* name) {
    JsonNode* const node = Json::newNode(parent, name);
    if (!node) {
        ZARN_LOGW("qel::JsonWriter::newNode failed!");
    }
    return node;
}

}  // namespace

Client::Client(Session& session, const ZARNClientParam* param)
    : mSession(session), mName(param->username) {
    mDebugger.setLogLevel(param->debugLevel, kLogLevelProperty);
    if (param->dumpPath) {
        // The destructor does not undo this, so the default debugger keeps these settings after
        // the client is gone.
        for (qel::Debugger* debugger : {&qel::Default::getDebugger(), &mDebugger}) {
            debugger->setDumpEnable(kDumpEnableProperty);
            setDumpTarget(*debugger, *param);
        }
        logDumpSettings(mDebugger);
    }
    ZARN_LOGI("create client %p name %s", this, mName.c_str());
}

Client::~Client() {
    ZARN_LOGD("delete client %p name %s", this, mName.c_str());
}

int Client::preload(uint32_t id) {
    const qel::ScopeTrace trace("preload");
    return mSession.preload(id);
}

int Client::unload(uint32_t id) {
    const qel::ScopeTrace trace("unload");
    return mSession.unload(id);
}

ResultSet* Client::run(uint32_t id, const void* procParam) {
    const qel::ScopeTrace trace("run");
    ResultSet* const result = mSession.run(id, procParam, mName);
    // Tested whatever the result, so the request of a failed run is written too.
    if (mDebugger.dumpLevel != 0) {
        // A dump that fails does not cost the host its result.
        guarded([&] { writeParamFile(id, procParam); });
    }
    return result;
}

void Client::writeParamFile(uint32_t id, const void* procParam) const {
    Json writer;
    dumpParam(id, writer.root(), procParam);
    writer.dump(mDebugger.dumpPath + "/" + mDebugger.dumpPrefix + "_param.json");
}

// Adds the session, the client and then the request under the root. If a node can't be created the
// rest is left out, but writeParamFile() still writes what is there. An unknown id leaves a file
// with the first two parts only.
void Client::dumpParam(uint32_t id, JsonNode* root, const void* procParam) const {
    JsonNode* const session = newNode(root, "ZARNSessionParam");
    if (!session) {
        return;
    }
    Json::setStringSubNode(session, "session", formatText(&mSession));
    Json::setIntSubNode(session, "sessionType", static_cast<int32_t>(mSession.type()));
    Json::setStringSubNode(session, "sessionName", mSession.name());

    JsonNode* const client = newNode(root, "ZARNClientParam");
    if (!client) {
        return;
    }
    Json::setStringSubNode(client, "client", formatText(this));
    Json::setStringSubNode(client, "username", mName);
    Json::setStringSubNode(client, "dumpPath", mDebugger.dumpPath);
    Json::setStringSubNode(client, "dumpPrefix", mDebugger.dumpPrefix);
    Json::setIntSubNode(client, "debugLevel", mDebugger.logLevel);
    Json::setIntSubNode(client, "dumpEnable", mDebugger.dumpLevel);

    if (const AbilityRow* const row = findAbility(id)) {
        row->request.dump(id, root, procParam);
    } else {
        ZARN_LOGW("unsupport ability 0x%x", id);
    }
}

}  // namespace zarn
