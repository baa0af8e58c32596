#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/ability.h"
#include "core/config/platform_config.h"
#include "core/session.h"

namespace zarn {

/// Per ability and session type, the number of calls that a session is expected to make.
using CapacityMap = std::unordered_map<uint32_t, std::unordered_map<uint32_t, uint32_t>>;

/// The configuration, the enabled abilities and the open sessions.
///
/// It also keeps the counter rule, which decides how long models stay in memory: an ability is
/// unloaded after a call once every session has made as many calls of it as were expected. A
/// session that ends having made more raises what is expected of the later ones of its type.
class Platform {
public:
    /// The platform behind the exported functions.
    static Platform& instance();

    /// Both arguments outlive the platform.
    Platform(std::span<const AbilityRow> table, CapacityMap& capacities);
    ~Platform();

    int init(const ZARNPlatformParam* param);
    int deinit();

    Session* createSession(const ZARNSessionParam* param);
    int deleteSession(Session* session);

    // These three take no lock on the abilities: the host keeps them apart from init and deinit.
    int preload(uint32_t id);
    int unload(uint32_t id);
    int run(const Session* session, uint32_t id, const ProcParam& param, ResultSet& results);

private:
    using AbilityMap = std::unordered_map<uint32_t, Ability>;

    struct AbilityCounter {
        int32_t capacityNum = 0;  ///< calls expected of the session
        int32_t accessedNum = 0;  ///< calls that it has made
    };

    AbilityMap createAbilities() const;
    void seedCapacities(const AbilityMap& abilities);
    int applyToAbility(uint32_t id, int (Ability::*operation)());

    void openCounters(const Session& session);
    void closeCounters(const Session& session);
    /// Returns whether the ability should now be unloaded.
    bool countCall(const Session* session, uint32_t id);

    const std::span<const AbilityRow> mTable;

    std::mutex mMutex;  ///< held by init, deinit, createSession and deleteSession
    std::atomic<bool> mInited = false;
    PlatformConfig mConfig{};  ///< declared before the algorithms, which point into it
    AbilityMap mAbilities;
    std::vector<std::unique_ptr<Session>> mSessions;
    CapacityMap& mCapacities;

    std::mutex mCounterMutex;  ///< taken after mMutex, and last
    std::unordered_map<uint32_t, std::unordered_map<const Session*, AbilityCounter>> mCounterMap;
};

}  // namespace zarn
