// Fails each allocation of the library in turn. The linker sends those calls here (--wrap), which
// leaves the engine's and the other shared libraries' alone. LeakSanitizer finds what is lost.

#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "robustness/each_ability.h"
#include "support/log_capture.h"

namespace {

/// The number of allocations before the one that fails; negative when none does.
long gAllocationsLeft = -1;

bool nextAllocationFails() {
    return gAllocationsLeft >= 0 && gAllocationsLeft-- == 0;
}

using PoolAlloc = void*(void*, int32_t, int32_t, int32_t, const char*, int32_t);
PoolAlloc* gPoolAlloc = nullptr;

void* failingPoolAlloc(void* manager, int32_t size, int32_t kind, int32_t flags, const char* tag,
                       int32_t line) {
    return nextAllocationFails() ? nullptr : gPoolAlloc(manager, size, kind, flags, tag, line);
}

}  // namespace

#define ZARN_FAILING(symbol, parameters, arguments, failure)                     \
    extern "C" void* __real_##symbol parameters;                                 \
    extern "C" [[gnu::visibility("default")]] void* __wrap_##symbol parameters { \
        return nextAllocationFails() ? (failure) : __real_##symbol arguments;    \
    }

ZARN_FAILING(malloc, (size_t size), (size), nullptr)
ZARN_FAILING(calloc, (size_t count, size_t size), (count, size), nullptr)
// operator new and new[], each also with nothrow, and qel::MemAlloctor::malloc
ZARN_FAILING(_Znwm, (size_t size), (size), throw std::bad_alloc())
ZARN_FAILING(_Znam, (size_t size), (size), throw std::bad_alloc())
ZARN_FAILING(_ZnwmRKSt9nothrow_t, (size_t size, void* tag), (size, tag), nullptr)
ZARN_FAILING(_ZnamRKSt9nothrow_t, (size_t size, void* tag), (size, tag), nullptr)
ZARN_FAILING(_ZN3qel11MemAlloctor6mallocEl, (void* self, long size), (self, size), nullptr)

extern "C" void* __real_dlsym(void* library, const char* name);
extern "C" [[gnu::visibility("default")]] void* __wrap_dlsym(void* library, const char* name) {
    void* const address = __real_dlsym(library, name);
    if (std::strcmp(name, "ntiLegacyMemAlloc") != 0) {
        return address;
    }
    gPoolAlloc = reinterpret_cast<PoolAlloc*>(address);
    return reinterpret_cast<void*>(failingPoolAlloc);
}

namespace zarn::test {
namespace {

/// Runs `work` with its allocation number `index` failing. False when it made fewer than that.
template <typename Work>
bool failAllocation(long index, Work work) {
    gAllocationsLeft = index;
    work();
    return std::exchange(gAllocationsLeft, -1) < 0;
}

TEST(EachAllocation, OfStartingUpCanFail) {
    const LogCapture log;
    bool failed = true;
    long index = 0;
    for (; failed && !HasFailure(); ++index) {
        std::optional<Library> library;
        std::optional<Caller> caller;
        failed = failAllocation(index, [&] {
            library.emplace();
            caller.emplace();
        });
        ASSERT_TRUE(failed || (library->initCode == 0 && caller->client()));

        const Library again;
        EXPECT_EQ(again.initCode, 0) << index;
        EXPECT_EQ(Caller().call(kZARNDepSpe, Inputs{}).code, HBXResultInvalidParam) << index;
    }
    EXPECT_GT(index, 50);
}

class EachAllocationOf : public AbilityTest {
protected:
    const uint32_t mAbility = GetParam().id;
    const Inputs mInputs = Inputs::good();
    const LogCapture mLog;
    const Library mLibrary;
    const Caller mCaller;
    const Caller mIdle;  // keeps the models loaded
    const Outcome mGood = mCaller.call(mAbility, mInputs);
};

TEST_P(EachAllocationOf, ALoadCanFail) {
    bool failed = true;
    for (long index = 0; failed && !HasFailure(); ++index) {
        zarnClientUnload(mCaller.client(), mAbility);
        int code = 0;
        failed =
            failAllocation(index, [&] { code = zarnClientPreload(mCaller.client(), mAbility); });
        EXPECT_TRUE(failed || code == 0);
        if (code == 0) {
            EXPECT_TRUE(isAsGood(mAbility, mCaller.call(mAbility, mInputs), mGood)) << index;
        }
    }
}

TEST_P(EachAllocationOf, ACallCanFail) {
    ASSERT_EQ(mGood.code, 0);
    const AnyRequest request(mAbility, mInputs);
    bool failed = true;
    for (long index = 0; failed && !HasFailure(); ++index) {
        // A fresh load, since the first call is the one that allocates the scratch space.
        const Caller caller;
        zarnClientUnload(caller.client(), mAbility);
        ASSERT_EQ(zarnClientPreload(caller.client(), mAbility), 0);

        const ZARNResult* result = nullptr;
        failed = failAllocation(
            index, [&] { result = zarnClientProcess(caller.client(), mAbility, request.get()); });
        EXPECT_TRUE(failed || result);
        if (result) {
            EXPECT_EQ(caller.lastOutcome().code, 0) << index;
        }
        EXPECT_TRUE(isAsGood(mAbility, caller.call(mAbility, mInputs), mGood)) << index;
    }
}

ZARN_FOR_EACH_ABILITY(EachAllocationOf);

}  // namespace
}  // namespace zarn::test
