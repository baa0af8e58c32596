// The exported functions. Each checks its pointers, forwards to the core and lets no exception out.

#include "zarn/zarn.h"

#include "core/debug_settings.h"
#include "core/guarded.h"
#include "core/platform.h"
#include "core/version.h"

using namespace zarn;

namespace {

// Both macros expand when this source file is compiled, so a build that recompiles only other
// files keeps the older stamp.
constexpr char kBuildStamp[] = "Compiled on " __DATE__ " at " __TIME__;
constexpr int kDefaultLogLevel = 3;

// A handle is the address of the core object under another type, so it must be cast back to
// exactly the type it came from. Nothing is checked here: the exported functions test for null
// before they unwrap.
Session* unwrap(ZARNSession* handle) {
    return reinterpret_cast<Session*>(handle);
}

Client* unwrap(ZARNClient* handle) {
    return reinterpret_cast<Client*>(handle);
}

ResultSet* unwrap(ZARNResult* handle) {
    return reinterpret_cast<ResultSet*>(handle);
}

void logCost(const char* function, const Stopwatch& watch) {
    ZARN_LOGI("%s total timecost %6.3f ms", function, watch.milliseconds());
}

/// Does the work of an exported function and logs how long it took.
template <typename Work>
int timed(const char* function, const Work& work) {
    // The watch starts before guarded and is read after it, so a call that ends in an exception is
    // logged with its time as well.
    const Stopwatch watch;
    const int code = guarded(work);
    logCost(function, watch);
    return code;
}

int initPlatform(const ZARNPlatformParam* param) {
    qel::Debugger& debugger = qel::Default::getDebugger();
    debugger.setDumpEnable(kDumpEnableProperty);
    debugger.setLogLevel(kDefaultLogLevel, kLogLevelProperty);
    // This logs the level that the debugger holds after the calls above, not the default that was
    // passed in.
    ZARN_LOGI("logLevel %d version libzarn.so %s %s", debugger.logLevel, kVersion, kBuildStamp);
    return Platform::instance().init(param);
}

Client* createClient(Session* session, const ZARNClientParam* param) {
    qel::Debugger& debugger = qel::Default::getDebugger();
    // The level is set before the session makes the client, so that messages from the making
    // already obey it.
    debugger.setLogLevel(param->debugLevel, kLogLevelProperty);
    ZARN_LOGI("Session %p logLevel %d version libzarn.so %s %s", session, debugger.logLevel,
              kVersion, kBuildStamp);
    // The path is optional. Without one, the dump target stays as it was.
    if (param->dumpPath) {
        setDumpTarget(debugger, *param);
        logDumpSettings(debugger);
    }
    return session->createClient(param);
}

}  // namespace

int32_t zarnPlatformInit(const ZARNPlatformParam* param) {
    const qel::ScopeTrace trace(__func__);
    ZARN_CHECK(param && param->confPath, HBXResultInvalidParam);
    ZARN_STEP("Platform::init", guarded([&] { return initPlatform(param); }));
    return HBXResultSuccess;
}

int32_t zarnPlatformDeinit() {
    const qel::ScopeTrace trace(__func__);
    ZARN_STEP("Platform::deinit", guarded([] { return Platform::instance().deinit(); }));
    return HBXResultSuccess;
}

ZARNSession* zarnSessionCreate(const ZARNSessionParam* param) {
    const qel::ScopeTrace trace(__func__);
    ZARN_CHECK(param && param->sessionName, nullptr);
    Session* session = nullptr;
    // The code from timed is dropped, since a null handle is how the host learns of a failure. An
    // exception in createSession skips the assignment and leaves session null.
    timed(__func__, [&] { session = Platform::instance().createSession(param); });
    return reinterpret_cast<ZARNSession*>(session);
}

int32_t zarnSessionGetRecord(ZARNSession* session, uint32_t* recordNum, ZARNRecord** records) {
    const qel::ScopeTrace trace(__func__);
    ZARN_CHECK(session && recordNum && records, HBXResultInvalidParam);
    return timed(__func__, [&] { return unwrap(session)->getRecord(recordNum, records); });
}

int32_t zarnSessionDestroy(ZARNSession** session) {
    const qel::ScopeTrace trace(__func__);
    ZARN_CHECK(session && *session, HBXResultInvalidParam);
    // The handle comes by address so that it can be cleared. Clearing comes last: if deleteSession
    // throws, the host keeps its handle. After a success, a second call with the same variable
    // ends at the check above.
    return timed(__func__, [&] {
        // A session that the platform does not hold is no failure: it is gone, as the host wants.
        Platform::instance().deleteSession(unwrap(*session));
        *session = nullptr;
    });
}

ZARNClient* zarnClientCreate(ZARNSession* session, const ZARNClientParam* param) {
    const qel::ScopeTrace trace(__func__);
    ZARN_CHECK(session && param && param->username, nullptr);
    Client* client = nullptr;
    // An exception in the log settings or in the creation leaves client null. Log settings made
    // before it are not rolled back.
    timed(__func__, [&] { client = createClient(unwrap(session), param); });
    return reinterpret_cast<ZARNClient*>(client);
}

int32_t zarnClientPreload(ZARNClient* client, uint32_t ability) {
    const qel::ScopeTrace trace(__func__);
    ZARN_CHECK(client, HBXResultInvalidParam);
    return timed(__func__, [&] { return unwrap(client)->preload(ability); });
}

// The struct behind procParam depends on the ability, and its type is lost in the void pointer, so
// the caller must pair the two correctly.
ZARNResult* zarnClientProcess(ZARNClient* client, uint32_t ability, const void* procParam) {
    const qel::ScopeTrace trace(__func__);
    ZARN_CHECK(client && procParam, nullptr);
    // timed would log a cost for failures too. Here the null check comes before logCost, so a
    // failed run gives a message with its ability instead of a time.
    const Stopwatch watch;
    ResultSet* result = nullptr;
    guarded([&] { result = unwrap(client)->run(ability, procParam); });
    ZARN_REQUIRE(result, nullptr, "processs ability 0x%08x failed!", ability);
    logCost(__func__, watch);
    return reinterpret_cast<ZARNResult*>(result);
}

void* zarnClientGetData(ZARNClient* client, ZARNResult* result, uint32_t dataKey) {
    const qel::ScopeTrace trace(__func__);
    ZARN_CHECK(client && result, nullptr);
    void* data = nullptr;
    // The client serves only for the check above; the lookup goes through the result alone. If
    // getData throws, data stays null.
    timed(__func__, [&] { data = unwrap(result)->getData(dataKey); });
    return data;
}

int32_t zarnClientUnload(ZARNClient* client, uint32_t ability) {
    const qel::ScopeTrace trace(__func__);
    ZARN_CHECK(client, HBXResultInvalidParam);
    return timed(__func__, [&] { return unwrap(client)->unload(ability); });
}

int32_t zarnClientDestroy(ZARNSession* session, ZARNClient** client) {
    const qel::ScopeTrace trace(__func__);
    ZARN_CHECK(session && client && *client, HBXResultInvalidParam);
    return timed(__func__, [&] {
        // The session deletes the client, so both handles are needed. The host's pointer is
        // cleared only once this has returned without an exception.
        unwrap(session)->deleteClient(unwrap(*client));
        *client = nullptr;
    });
}
