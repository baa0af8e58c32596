// A program of its own, since it replaces operator new.

#include <cstdlib>
#include <new>

#include "core/guarded.h"
#include "core/test_platform.h"
#include "support/log_capture.h"

namespace {

/// The number of allocations that still succeed; negative for all.
long gAllocationsLeft = -1;
bool gRanOut = false;

}  // namespace

[[gnu::noinline]] void* operator new(size_t size) {
    if (gAllocationsLeft == 0) {
        gRanOut = true;
        throw std::bad_alloc();
    }
    gAllocationsLeft -= gAllocationsLeft > 0;
    return std::malloc(size);
}

[[gnu::noinline]] void operator delete(void* block) noexcept {
    std::free(block);
}

[[gnu::noinline]] void operator delete(void* block, size_t /*size*/) noexcept {
    std::free(block);
}

namespace zarn::test {
namespace {

/// Runs `work` with memory for no allocation, then for one, and so on until it has enough.
/// `verify` follows each run, with all the memory it wants.
template <typename Work, typename Verify>
void starve(Work work, Verify verify) {
    long allowed = 0;
    do {
        gRanOut = false;
        gAllocationsLeft = allowed++;
        work();
        gAllocationsLeft = -1;
        SCOPED_TRACE(allowed);
        verify();
    } while (gRanOut && !testing::Test::HasFailure());
    EXPECT_GT(allowed, 1);
}

class NoMemory : public EchoPlatform {
    LogCapture mLog;
};

TEST_F(NoMemory, AFailedInitOrSessionLeavesTheCounterRuleIntact) {
    const auto reset = [this] {
        mPlatform.deinit();
        mCapacities.clear();
    };
    reset();
    Session* session = nullptr;
    starve(
        [&] {
            session = nullptr;
            guarded([&] { session = init() == 0 ? open() : nullptr; });
        },
        [&] {
            ASSERT_EQ(init(), 0);
            session = session ? session : open();
            EXPECT_TRUE(call(session) && mScript.loaded);
            EXPECT_TRUE(call(session) && !mScript.loaded);
            reset();
        });
}

TEST_F(NoMemory, ACallThatReachedItsAbilityIsRecorded) {
    Session* const session = open(5);
    size_t recordNum = 0;
    ResultSet* result = nullptr;
    starve(
        [&] {
            mScript.initNum = 0;
            result = nullptr;
            guarded([&] { result = call(session); });
        },
        [&] {
            EXPECT_EQ(result == nullptr, gRanOut);
            EXPECT_FALSE(mScript.loaded);
            recordNum += mScript.initNum;
            ASSERT_EQ(recordsOf(session).size(), recordNum);
            if (mScript.initNum > 0) {
                EXPECT_EQ(recordsOf(session).back().ret, result ? 0 : 5);
            }
        });
}

TEST_F(NoMemory, NoExceptionLeavesAnExportedFunction) {
    const DumpDir dumps;
    const std::string dumpPath = dumps.path();
    setenv("VENDOR_OLMU_ZARN_DUMP_ENABLE", "1", 1);
    const ZARNPlatformParam platformParam{mConfPath.c_str()};
    const ZARNSessionParam sessionParam{"a name too long to be kept in place"};
    const ZARNClientParam clientParam{.username = "a name too long to be kept in place",
                                      .dumpPath = dumpPath.c_str()};
    int initCode = 0;
    int recordCode = 0;
    uint32_t recordNum = 0;
    starve(
        [&] {
            initCode = zarnPlatformInit(&platformParam);
            ZARNSession* session = zarnSessionCreate(&sessionParam);
            ZARNClient* client = zarnClientCreate(session, &clientParam);
            zarnClientProcess(client, kZARNSegSky, &mRequest);
            ZARNRecord* records = nullptr;
            recordCode = session ? zarnSessionGetRecord(session, &recordNum, &records) : 0;
            zarnClientDestroy(session, &client);
            zarnSessionDestroy(&session);
            zarnPlatformDeinit();
        },
        [&] {
            EXPECT_TRUE(initCode == 0 || initCode == 5) << initCode;
            EXPECT_TRUE(recordCode == 0 || recordCode == 5) << recordCode;
        });
    EXPECT_EQ(recordNum, 1u);
    unsetenv("VENDOR_OLMU_ZARN_DUMP_ENABLE");
}

}  // namespace
}  // namespace zarn::test
