/*
 * Loads, unloads and runs one algorithm. load() and unload() share an atomic flag and a mutex: the
 * flag is read first without the lock, so a repeated call returns at once, and again under it.
 * run() checks the request before the row's run step sees it, and init(), deinit() and the run
 * step all go through guarded().
 */
#include "core/ability.h"

#include "core/guarded.h"

namespace zarn {

Ability::Ability(const AbilityRow& row, const PlatformConfig& config)
    : mRow(row), mAlgo(row.service.create(config)) {}

int Ability::load() {
    ZARN_CHECK(mAlgo, HBXResultInvalidParam);
    if (mLoaded.load(std::memory_order_acquire)) {
        return HBXResultSuccess;
    }
    const std::lock_guard lock(mMutex);
    // Another thread may have finished loading while this one waited for the lock; without this
    // second look init() would run twice.
    if (mLoaded.load(std::memory_order_relaxed)) {
        return HBXResultSuccess;
    }
    if (const int code = guarded([this] { return mAlgo->init(); }); code != HBXResultSuccess) {
        deinitAlgo();  // it may have come half way
        return code;
    }
    mLoaded.store(true, std::memory_order_release);
    return HBXResultSuccess;
}

int Ability::unload() {
    ZARN_CHECK(mAlgo, HBXResultInvalidParam);
    if (!mLoaded.load(std::memory_order_acquire)) {
        return HBXResultSuccess;
    }
    const std::lock_guard lock(mMutex);
    if (mLoaded.load(std::memory_order_relaxed)) {
        deinitAlgo();
        mLoaded.store(false, std::memory_order_release);
    }
    return HBXResultSuccess;
}

int Ability::run(const ProcParam& param, ResultSet& results) {
    // NOLINTNEXTLINE(readability-redundant-smartptr-get): the condition is the message
    ZARN_CHECK(mAlgo && param.get(), HBXResultInvalidParam);
    ZARN_RETURN_IF_ERROR(mRow.request.check(param.get()));
    return guarded([&] { return mRow.service.run(mRow.id, *mAlgo, param.get(), results); });
}

void Ability::deinitAlgo() {
    // Its code is of no use: there is nothing else to try.
    guarded([this] { return mAlgo->deinit(); });
}

}  // namespace zarn
