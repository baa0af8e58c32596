// The library as a guest in somebody's process.

#include <malloc.h>

#include <deque>
#include <filesystem>
#include <thread>

#include "robustness/each_ability.h"
#include "support/log_capture.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

// Checks that results depend neither on the thread nor on the instruction set, and that the
// library adds no thread and no lasting memory to its process. The first two tests go through
// `callAll`, which sets up a `Library` of its own on each run, and `expectSame` compares two such
// runs, codes and contents alike.
constexpr size_t kThreadNum = 8;

/// Two calls of each ability, with an unload between them. Lane k has its
/// own session and the abilities k, k + 8, ...; `runLane` decides on which thread it runs.
template <typename RunLane>
std::vector<std::vector<Outcome>> callAll(RunLane runLane) {
    const Library library;
    const std::vector<NamedAbility> abilities = allAbilities();
    const Inputs inputs = Inputs::good();
    const std::deque<Caller> callers(kThreadNum);
    // Sized before a lane starts, so that lanes running at once touch different elements and need
    // no lock. Lane 3, for example, fills the elements 3, 11, 19 and so on.
    std::vector<std::vector<Outcome>> outcomes(abilities.size());
    {
        // The threads join when this vector goes out of scope, which has to happen before
        // `outcomes` is returned and while the callers still live.
        std::vector<std::jthread> threads;
        for (size_t lane = 0; lane < kThreadNum; ++lane) {
            runLane(threads, [&, lane] {
                for (size_t i = lane; i < abilities.size(); i += kThreadNum) {
                    outcomes[i].push_back(callers[lane].call(abilities[i].id, inputs));
                    zarnClientUnload(callers[lane].client(), abilities[i].id);
                    outcomes[i].push_back(callers[lane].call(abilities[i].id, inputs));
                }
            });
        }
    }
    return outcomes;
}

auto callAllOnThisThread() {
    return callAll([](auto& /*threads*/, const auto& lane) { lane(); });
}

void expectSame(const std::vector<std::vector<Outcome>>& outcomes,
                const std::vector<std::vector<Outcome>>& expected) {
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i][0].code, 0) << allAbilities()[i].name;
        EXPECT_TRUE(outcomes[i] == expected[i]) << allAbilities()[i].name;
    }
}

TEST(Process, EightThreadsGetTheSameBytesAsOne) {
    const auto together =
        callAll([](auto& threads, const auto& lane) { threads.emplace_back(lane); });
    expectSame(together, callAllOnThisThread());
}

TEST(Process, EveryInstructionSetGivesTheSameBytes) {
    const auto best = callAllOnThisThread();
    forEachIsa([&] { expectSame(callAllOnThisThread(), best); });
}

TEST(Process, TheLibraryStartsNoThread) {
    const auto threadCount = [] {
        return std::ranges::distance(std::filesystem::directory_iterator("/proc/self/task"));
    };
    // Counted before the library is initialised, so that a thread started by that shows up too.
    // The process may already have threads of its own, hence no comparison with 1.
    const auto before = threadCount();
    const Library library;
    const Caller caller;
    for (const NamedAbility& ability : allAbilities()) {
        EXPECT_EQ(caller.call(ability.id, Inputs::good()).code, 0) << ability.name;
        EXPECT_EQ(threadCount(), before) << ability.name;
    }
}

size_t bytesInUse() {
    const struct mallinfo2 heap = mallinfo2();
    // glibc counts the blocks that it maps directly, as it does with large ones, in `hblkhd`
    // alone.
    return heap.uordblks + heap.hblkhd;
}

TEST(Process, AThousandLifeCyclesLeaveMemoryFlat) {
    const std::vector<NamedAbility> abilities = allAbilities();
    const Inputs inputs = Inputs::good();
    // Each static mask behind `Inputs::good()` takes 640 * 360 = 230,400 bytes, so a smaller count
    // means that mallinfo2 does not see the heap in use.
    if (bytesInUse() < inputs.frame.width * size_t{1} * inputs.frame.height) {
        GTEST_SKIP() << "a sanitizer has taken over the heap, and looks for leaks itself";
    }
    const auto live = [&](size_t rounds) {
        for (size_t round = 0; round < rounds; ++round) {
            const Library library;
            const Caller caller;
            const uint32_t ability = abilities[round % abilities.size()].id;
            ASSERT_EQ(caller.call(ability, inputs).code, 0);
            ASSERT_EQ(caller.call(ability, Inputs{}).code, 3);
        }
    };
    const LogCapture log;
    live(3 * abilities.size());  // whatever is built on first use
    const size_t before = bytesInUse();
    live(1000);

    // Losing one 32-byte block per round, the smallest of 64-bit glibc, adds up to 32,000 bytes
    // and fails the strict comparison.
    constexpr size_t kLessThanOneBlockPerRound = 1000 * 32;
    EXPECT_LT(bytesInUse(), before + kLessThanOneBlockPerRound);
}

}  // namespace
}  // namespace zarn::test
