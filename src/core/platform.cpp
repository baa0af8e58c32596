#include "core/platform.h"

#include <algorithm>

#include "base/check.h"
#include "base/numeric.h"
#include "core/ability_table.h"
#include "core/config/config.h"

namespace zarn {
namespace {

/// The session types of which calls are expected before anything has been learnt, and how many.
constexpr uint32_t kSeededSessionTypes[] = {0, 0x1000};
constexpr uint32_t kSeedCapacity = 2;

}  // namespace

Platform& Platform::instance() {
    static CapacityMap gCapacityMap;
    static Platform platform(abilityTable(), gCapacityMap);
    return platform;
}

Platform::Platform(std::span<const AbilityRow> table, CapacityMap& capacities)
    : mTable(table), mCapacities(capacities) {
    // Sessions and algorithms log as they go at exit. Statics go in the reverse order of their
    // construction, so the debugger must be there before the platform is.
    qel::Default::getDebugger();
}

Platform::~Platform() {
    // An exit handler of the host that was registered before the first call runs after this. Its
    // zarnPlatformDeinit must find nothing left to do.
    mInited = false;
}

int Platform::init(const ZARNPlatformParam* param) {
    const qel::ScopeTrace trace("init");
    const std::lock_guard lock(mMutex);
    if (mInited) {
        return HBXResultSuccess;
    }
    const int code = parseConfig(param->confPath, mConfig);
    ZARN_REQUIRE(code == HBXResultSuccess, HBXResultInvalidParam,
                 "parseConfig config file failed! ret %d", code);

    AbilityMap abilities = createAbilities();
    seedCapacities(abilities);
    mAbilities = std::move(abilities);
    mInited = true;
    return HBXResultSuccess;
}

Platform::AbilityMap Platform::createAbilities() const {
    AbilityMap abilities;
    for (const AbilityRow& row : mTable) {
        if (row.isEnabledBy(mConfig)) {
            abilities.try_emplace(row.id, row, mConfig);
        }
    }
    return abilities;
}

void Platform::seedCapacities(const AbilityMap& abilities) {
    if (!mCapacities.empty()) {
        return;
    }
    CapacityMap seeded;  // all or nothing, since a map with any entry is never seeded again
    for (const auto& [id, ability] : abilities) {
        for (const uint32_t type : kSeededSessionTypes) {
            seeded[id][type] = kSeedCapacity;
        }
    }
    mCapacities = std::move(seeded);
}

int Platform::deinit() {
    const qel::ScopeTrace trace("deinit");
    const std::lock_guard lock(mMutex);
    if (!mInited) {
        return HBXResultSuccess;
    }
    for (std::unique_ptr<Session>& session : mSessions) {
        session.reset();
    }
    mSessions.clear();
    for (auto& [id, ability] : mAbilities) {
        ability.unload();
    }
    mAbilities.clear();
    mInited = false;

    // A counter without its session would pin models, or pass to a new session at its address.
    const std::lock_guard counterLock(mCounterMutex);
    mCounterMap.clear();
    return HBXResultSuccess;
}

Session* Platform::createSession(const ZARNSessionParam* param) {
    const qel::ScopeTrace trace("createSession");
    const std::lock_guard lock(mMutex);
    ZARN_REQUIRE(mInited, nullptr, "platform is not inited!");

    auto session = std::make_unique<Session>(*this, param);
    ZARN_LOGD("session %p type %d name %s created", session.get(), session->type(),
              session->name().c_str());
    mSessions.reserve(mSessions.size() + 1);  // nothing may fail once its counters count
    openCounters(*session);
    return mSessions.emplace_back(std::move(session)).get();
}

int Platform::deleteSession(Session* session) {
    const qel::ScopeTrace trace("deleteSession");
    const std::lock_guard lock(mMutex);
    ZARN_REQUIRE(mInited, HBXResultFailed, "platform is not inited!");

    const auto found = std::ranges::find(mSessions, session, &std::unique_ptr<Session>::get);
    if (found == mSessions.end()) {
        ZARN_LOGW("unknown session %p", session);
        return HBXResultFailed;
    }
    ZARN_LOGD("session %p type %d name %s deleted", session, session->type(),
              session->name().c_str());
    closeCounters(*session);
    mSessions.erase(found);
    return HBXResultSuccess;
}

int Platform::preload(uint32_t id) {
    const qel::ScopeTrace trace("preload");
    return applyToAbility(id, &Ability::load);
}

int Platform::unload(uint32_t id) {
    const qel::ScopeTrace trace("unload");
    return applyToAbility(id, &Ability::unload);
}

int Platform::applyToAbility(uint32_t id, int (Ability::*operation)()) {
    ZARN_REQUIRE(mInited, HBXResultNotReady, "platform not inited!");
    const auto found = mAbilities.find(id);
    if (found == mAbilities.end()) {
        ZARN_LOGW("seems ability 0x%08x is not enabled!", id);
        return HBXResultFailed;
    }
    return (found->second.*operation)();
}

int Platform::run(const Session* session, uint32_t id, const ProcParam& param, ResultSet& results) {
    const qel::ScopeTrace trace("run");
    ZARN_REQUIRE(mInited, HBXResultNotReady, "platform not inited!");
    const auto found = mAbilities.find(id);
    if (found == mAbilities.end()) {
        ZARN_LOGW("seems ability 0x%08x %s is not enabled!", id, getAbilityName(id));
        return HBXResultFailed;
    }
    Ability& ability = found->second;
    if (const int code = ability.load(); code != HBXResultSuccess) {
        ZARN_LOGW("load ability 0x%08x %s failed!", id, getAbilityName(id));
        return code;
    }
    const int code = ability.run(param, results);
    if (code != HBXResultSuccess) {
        ZARN_LOGW("run ability 0x%08x %s failed! ret %d", id, getAbilityName(id), code);
    }
    if (countCall(session, id)) {
        unload(id);
    }
    return code;
}

void Platform::openCounters(const Session& session) {
    const std::lock_guard lock(mCounterMutex);
    // Every entry is made first, holding zero: running out of memory then leaves nothing that could
    // pin a model, and neither counting nor closing has to allocate.
    for (const auto& [id, ability] : mAbilities) {
        mCapacities[id].try_emplace(session.type());
        mCounterMap[id].try_emplace(&session);
    }
    for (const auto& [id, ability] : mAbilities) {
        AbilityCounter& counter = mCounterMap[id][&session];
        counter.capacityNum += static_cast<int32_t>(mCapacities[id][session.type()]);
        ZARN_LOGD("mCounterMap[ability=0x%08x][session=%p].capacityNum %d", id, &session,
                  counter.capacityNum);
    }
}

void Platform::closeCounters(const Session& session) {
    const std::lock_guard lock(mCounterMutex);
    for (const auto& [id, ability] : mAbilities) {
        AbilityCounter& counter = mCounterMap[id][&session];
        ZARN_LOGD("mCounterMap[ability=0x%08x][session=%p].accessedNum %d", id, &session,
                  counter.accessedNum);
        mCapacities[id][session.type()] = std::max(counter.accessedNum, counter.capacityNum);
        counter = {};
    }
}

bool Platform::countCall(const Session* session, uint32_t id) {
    const std::lock_guard lock(mCounterMutex);
    auto& counters = mCounterMap[id];
    int32_t& accessedNum = counters[session].accessedNum;
    accessedNum = saturate<int32_t>(int64_t{accessedNum} + 1);

    bool shouldUnload = true;
    for (const auto& [owner, counter] : counters) {
        shouldUnload = shouldUnload && counter.accessedNum >= counter.capacityNum;
        ZARN_LOGD("ability 0x%08x %s session %p capacityNum %d accessedNum %d shouldUnload %d", id,
                  getAbilityName(id), owner, counter.capacityNum, counter.accessedNum,
                  shouldUnload);
    }
    return shouldUnload;
}

}  // namespace zarn
