/*
 * Runs abilities for one context and keeps every finished call with its results until the session
 * ends. A call starts as a task in a private list, is timed and collected by perform, and then
 * joins the shared list under the mutex. getRecord turns the shared list into public records that
 * point into those tasks.
 */
#include "core/session.h"

#include <ctime>

#include "base/numeric.h"
#include "core/guarded.h"
#include "core/platform.h"

namespace zarn {
namespace {

constexpr uint64_t kNsPerSecond = 1'000'000'000;
constexpr uint64_t kNsPerUs = 1000;

uint64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // kNsPerSecond is 64 bits wide, so the product is too: 2 s and 500 ns give 2'000'000'500.
    return now.tv_sec * kNsPerSecond + now.tv_nsec;
}

// The record borrows the task's string and arrays instead of copying them, which works because a
// listed task stays in place until the session is destroyed. Empty arrays are given as null, since
// data() of an empty vector need not be null.
ZARNRecord recordOf(Task& task) {
    const bool hasData = !task.dataKeys.empty();
    return {.user = task.user.c_str(),
            .startNs = task.startNs,
            .costUs = task.costUs,
            .ability = task.ability,
            .ret = task.ret,
            .dataNum = static_cast<uint32_t>(task.dataKeys.size()),
            .dataKeys = hasData ? task.dataKeys.data() : nullptr,
            .datas = hasData ? task.datas.data() : nullptr};
}

}  // namespace

Session::Session(Platform& platform, const ZARNSessionParam* param)
    : mPlatform(platform), mName(param->sessionName), mType(param->sessionType) {
    ZARN_LOGI("create session %p name %s type 0x%x", this, mName.c_str(), mType);
}

Session::~Session() {
    const std::lock_guard lock(mMutex);
    // Results go before clients. Left to the members' own destruction, which runs in reverse order
    // of declaration, the clients would go first.
    mTasks.clear();
    mClients.clear();
    ZARN_LOGI("delete session %p name %s type 0x%x", this, mName.c_str(), mType);
}

Client* Session::createClient(const ZARNClientParam* param) {
    const qel::ScopeTrace trace("createClient");
    // The client is built before the lock is taken, so its constructor does not hold up other
    // calls.
    auto client = std::make_unique<Client>(*this, param);
    const std::lock_guard lock(mMutex);
    return mClients.emplace_back(std::move(client)).get();
}

int Session::deleteClient(const Client* client) {
    const qel::ScopeTrace trace("deleteClient");
    const std::lock_guard lock(mMutex);
    // Only addresses are compared, so the given pointer is never dereferenced.
    std::erase_if(mClients, [client](const auto& own) { return own.get() == client; });
    return HBXResultSuccess;
}

int Session::preload(uint32_t id) {
    return mPlatform.preload(id);
}

int Session::unload(uint32_t id) {
    return mPlatform.unload(id);
}

ResultSet* Session::run(uint32_t id, const void* procParam, const std::string& user) {
    const qel::ScopeTrace trace("run");
    // The task lives in a list of its own so that splice can move the node without allocating.
    // References to it stay valid, which the code after the splice relies on.
    std::list<Task> running;
    Task& task = running.emplace_back(
        Task{.user = user, .ability = id, .param = copyProcParam(id, procParam)});
    perform(task);
    {
        const std::lock_guard lock(mMutex);
        mTasks.splice(mTasks.end(), running);
    }
    ZARN_REQUIRE(task.ret == HBXResultSuccess, nullptr, "Platform::run failed! ability 0x%x ret %d",
                 id, task.ret);
    return &task.result;
}

void Session::perform(Task& task) {
    task.startNs = monotonicNs();
    task.ret = mPlatform.run(this, task.ability, task.param, task.result);
    task.costUs = saturate<uint32_t>((monotonicNs() - task.startNs) / kNsPerUs);

    // Collecting happens even after a failed run, so the record shows what was made. Its own code
    // counts only if the run succeeded, so the first error is the one kept. The time is taken
    // earlier and leaves collecting out.
    const int collected = guarded([&] { task.result.collect(task.dataKeys, task.datas); });
    if (task.ret == HBXResultSuccess) {
        task.ret = collected;
    }
}

int Session::getRecord(uint32_t* recordNum, ZARNRecord** records) {
    const std::lock_guard lock(mMutex);
    // Reserving before clearing leaves the previous array intact if memory runs out, and spares
    // the loop any reallocation.
    mRecords.reserve(mTasks.size());
    mRecords.clear();
    for (Task& task : mTasks) {
        mRecords.push_back(recordOf(task));
    }
    *recordNum = static_cast<uint32_t>(mRecords.size());
    *records = mRecords.empty() ? nullptr : mRecords.data();
    return HBXResultSuccess;
}

}  // namespace zarn
