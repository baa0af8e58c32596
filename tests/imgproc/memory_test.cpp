/*
 * Covers two sources of memory: a heap that checks guard bytes around a block on release, and a
 * pool from a library loaded at run time, with that heap as its fallback. The pool tests end a
 * child process and judge it by its exit code and what it printed.
 */
#include <cstdlib>

#include <gmock/gmock.h>

#include "failing_system.h"
#include "imgproc/nti_memory.h"
#include "support/log_capture.h"

namespace zarn::test {
namespace {

using testing::HasSubstr;

TEST(GuardedHeap, ReportsEachDamagedGuardByte) {
    LogCapture log;
    std::fill_n(allocateGuarded<uint8_t>(5).get(), 5, 0);
    ntiFree(nullptr);
    EXPECT_EQ(log.take(), "");

    auto* block = static_cast<uint8_t*>(ntiMalloc(5));
    // The first byte past the five requested, then the last one before them. The tail is reported
    // before the head.
    block[5] = 0;
    block[-1] = 7;
    ntiFree(block);
    EXPECT_EQ(log.take(),
              "E/OLMU_CV: error, memory out of tail bounds  2 to 0\n"
              "E/OLMU_CV: error, memory out of head bounds  32 to 7\n");
}

TEST(GuardedHeap, GivesNullWithAReason) {
    LogCapture log;
    EXPECT_EQ(ntiMalloc(-5), nullptr);
    EXPECT_THAT(log.take(), HasSubstr("[ntiMalloc] invalid nLen=-5, must be > 0"));
    EXPECT_EQ(allocateGuarded<int32_t>((1 << 30) + 1), nullptr) << "its length would wrap to 4";

    const NoMemory noMemory;
    EXPECT_EQ(ntiMalloc(9), nullptr);
    EXPECT_THAT(log.take(), HasSubstr("[ntiMalloc] failed to allocate memory, size=9"));
}

// The pool is bound once per process. Death tests run before all others, each in a child.

/// Exits while a static object, made before the pool was bound, still holds a block.
[[noreturn]] void exitHoldingABlock(const char* hiddenName) {
    hideFromLoader(hiddenName);
    // Static objects are destroyed in reverse order of construction, so this array, complete
    // before the first allocation binds the pool, gives its block back after later statics are
    // gone.
    static PoolArray<int> held;
    held = allocatePooled<int>(nullptr, 100, "test");
    held[99] = 0;
    std::exit(0);
}

TEST(MemoryPoolDeathTest, ServesStaticDestructorsWithoutAWord) {
    EXPECT_EXIT(exitHoldingABlock(""), testing::ExitedWithCode(0), "^$");
}

TEST(MemoryPoolDeathTest, FallsBackToTheGuardedHeap) {
    // Two lines, one for the allocation and one for the release; the cause is printed before them,
    // once.
    const std::string eachUse = "(E/OLMU_CV: .olmuCVMemPoolSymbols::instance. failed[^\n]*\n){2}$";
    EXPECT_EXIT(exitHoldingABlock("libolmu.mempool.so"), testing::ExitedWithCode(0),
                "Failed to dlopen libolmu.mempool.so\n" + eachUse);
    EXPECT_EXIT(exitHoldingABlock("MemPoolFree"), testing::ExitedWithCode(0),
                "Failed to load symbol  MemPoolFree\n" + eachUse);
}

}  // namespace
}  // namespace zarn::test
