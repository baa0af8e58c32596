/*
 * Builds the work that calls an ability through a session, and holds the drawn frames that the
 * rows share. Each builder that needs a session calls idleSession first, so the platform is
 * initialised before any other session opens. abilityWork raises skipNetworks around its call; the
 * ScopeTrace constructor and destructor at the end then pause the clock for the outermost network
 * scope, so a row counts the time outside the networks.
 */
#include "abilities.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "pictures.h"
#include "qel/timing.h"

namespace zarn::bench {
namespace {

constexpr int kErrorsOnly = 1;

/// Results pile up in their session, so a host renews it now and then.
constexpr int kCallsPerSession = 8;

/// While this is set, the networks' trace scopes stop the clock.
bool skipNetworks = false;
// Holds the pause from the outermost network scope's constructor to its destructor; while it has a
// value, nested scopes know that the clock already stands.
std::optional<Untimed> inNetwork;
const qel::ScopeTrace* outermostNetworkScope = nullptr;

class Session {
public:
    Session() {
        const ZARNSessionParam session{.sessionName = "bench"};
        const ZARNClientParam client{.username = "bench", .debugLevel = kErrorsOnly};
        mSession = zarnSessionCreate(&session);
        mClient = zarnClientCreate(mSession, &client);
        require(mClient, "opening a session");
    }
    ~Session() { zarnSessionDestroy(&mSession); }
    // The destructor destroys the session handle, so a copy would destroy it a second time.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    ZARNClient* client() const { return mClient; }

    ZARNResult* process(uint32_t ability, const void* request) const {
        ZARNResult* result = zarnClientProcess(mClient, ability, request);
        require(result, "zarnClientProcess");
        return result;
    }

private:
    ZARNSession* mSession;
    ZARNClient* mClient;
};

/// Initialises the library and opens a session that is all but idle, which keeps the models loaded.
const Session& idleSession() {
    static const Session session = [] {
        // The last argument, 0, lets a level that is already set in the environment win.
        setenv("VENDOR_OLMU_ZARN_LOG_LEVEL", std::to_string(kErrorsOnly).c_str(), 0);
        const ZARNPlatformParam platform{.confPath = ZARN_SAMPLE_CONFIG};
        require(zarnPlatformInit(&platform) == HBXResultSuccess, "zarnPlatformInit");
        // Built straight into the static, so the deleted copy constructor is not needed.
        return Session();
    }();
    return session;
}

}  // namespace

AbilityRow::AbilityRow(const std::string& name, double targetInU, const Setup& ours)
    : Row("ability " + name, ours, {{"U", targetInU, unitU}}) {}

const demo::Scene& scene() {
    static const demo::Scene fullHd(kFullHd.width, kFullHd.height);
    return fullHd;
}

VImageF frame(demo::Scene::Moment moment) {
    // Both moments are drawn on the first call, whichever is asked for; later calls reuse them.
    static const demo::Frame first(scene().draw(demo::Scene::Moment::kFirst));
    static const demo::Frame second(scene().draw(demo::Scene::Moment::kSecond));
    return (moment == demo::Scene::Moment::kFirst ? first : second).image();
}

const void* resultOf(uint32_t ability, const void* request, uint32_t dataKey) {
    idleSession();
    // Never renewed, which is what keeps earlier results valid. It is built after the idle
    // session, so at exit it is destroyed before it.
    static const Session session;
    return zarnClientGetData(session.client(), session.process(ability, request), dataKey);
}

Work oldSessionWork(uint32_t ability, const void* request, int formerCalls) {
    idleSession();
    const auto session = std::make_shared<Session>();
    // With 10 former calls, the harness's warm-up is the 11th call and timing begins with the
    // 12th.
    for (int i = 0; i < formerCalls; ++i) {
        session->process(ability, request);
    }
    return [=] { session->process(ability, request); };
}

Work abilityWork(uint32_t ability, const std::shared_ptr<const void>& request) {
    idleSession();
    return [=, session = std::shared_ptr<Session>(), calls = 0]() mutable {
        // Calls 0, 8, 16 and so on get a new session. The old one goes before its successor is
        // made, and the pause ends with this block, before the call itself.
        if (calls++ % kCallsPerSession == 0) {
            const Untimed untimed;
            session.reset();
            session = std::make_shared<Session>();
        }
        skipNetworks = true;
        session->process(ability, request.get());
        skipNetworks = false;
    };
}

}  // namespace zarn::bench

// These take the place of the platform's own, as a profiler's would.

qel::ScopeTrace::ScopeTrace(const char* name) : mName(name) {
    using namespace zarn::bench;
    const std::string_view scope = name;
    if (skipNetworks && !inNetwork &&
        (scope == "forward" || scope == "load" || scope == "unload")) {
        inNetwork.emplace();
        outermostNetworkScope = this;
    }
}

qel::ScopeTrace::~ScopeTrace() {
    using namespace zarn::bench;
    // A nested scope, such as a "load" within a "forward", fails the address test and so cannot
    // restart the clock early.
    if (inNetwork && outermostNetworkScope == this) {
        inNetwork.reset();
    }
}
