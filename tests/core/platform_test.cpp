#include <climits>
#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>

#include "core/test_platform.h"
#include "support/log_capture.h"

namespace zarn::test {
namespace {

using testing::HasSubstr;

class CounterRule : public EchoPlatform {
protected:
    /// Makes calls, and tells for each whether it left the models loaded (L) or not (-).
    std::string residency(Session* session, int callNum) {
        std::string states;
        for (int i = 0; i < callNum; ++i) {
            call(session);
            states += mScript.loaded ? 'L' : '-';
        }
        return states;
    }

    LogCapture mLog;
};

TEST_F(CounterRule, EachSessionTypeLearnsItsLargestNumberOfCalls) {
    const struct {
        uint32_t type;
        std::string expected;
    } sessions[] = {{0, "L--"}, {0, "L"}, {0, "LL-"}, {0x1000, "L-"}, {5, "--"}, {5, "L-"}};
    for (const auto& [type, expected] : sessions) {
        Session* const session = open(type);
        EXPECT_EQ(residency(session, expected.size()), expected) << "type " << type;
        EXPECT_EQ(mPlatform.deleteSession(session), 0);
    }
}

TEST_F(CounterRule, AnIdleSessionKeepsModelsLoadedUntilItEnds) {
    Session* const idle = open();
    Session* const busy = open();
    EXPECT_EQ(residency(busy, 4), "LLLL");
    EXPECT_EQ(mScript.initNum, 1);
    mPlatform.deleteSession(idle);
    EXPECT_EQ(residency(busy, 2), "--");
}

TEST_F(CounterRule, FailedRunsCountButFailedLoadsAndPreloadsDoNot) {
    Session* const session = open();
    mScript.onInit = [] { return 18; };
    EXPECT_EQ(residency(session, 3), "---");
    mScript.onInit = [] { return 0; };
    EXPECT_EQ(session->preload(kZARNDetMod), 0);
    mScript.onProcess = [] { return 4; };
    EXPECT_EQ(residency(session, 2), "L-");
}

TEST_F(CounterRule, DeinitForgetsItsSessionsButNotWhatWasLearnt) {
    Session* const teacher = open();
    residency(teacher, 3);
    mPlatform.deleteSession(teacher);
    open();
    EXPECT_EQ(residency(open(), 5), "LLLLL");

    EXPECT_EQ(mPlatform.deinit(), 0);
    EXPECT_FALSE(mScript.loaded);
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(residency(open(), 3), "LL-");
}

TEST_F(EchoPlatform, PreloadAndUnloadActOnceAndOnlyOnEnabledAbilities) {
    LogCapture log;
    EXPECT_EQ(mScript.initNum, 0);
    EXPECT_EQ(mPlatform.preload(kZARNDetMod), 0);
    EXPECT_EQ(init(), 0);
    EXPECT_EQ(mPlatform.preload(kZARNDetMod), 0);
    EXPECT_EQ(mScript.initNum, 1);
    EXPECT_EQ(mPlatform.unload(kZARNDetMod), 0);
    EXPECT_FALSE(mScript.loaded);

    EXPECT_EQ(mPlatform.preload(kZARNSegSky), 8);
    EXPECT_THAT(log.take(), HasSubstr("seems ability 0x05000000 is not enabled!"));
    EXPECT_EQ(mPlatform.deleteSession(nullptr), 8);
    mPlatform.deinit();
    EXPECT_EQ(mPlatform.unload(kZARNDetMod), 6);
    EXPECT_EQ(open(), nullptr);
}

TEST_F(EchoPlatform, EveryFailureIsLoggedAndRecordedAndTheNextCallWorks) {
    const auto noMemory = []() -> int { throw std::bad_alloc(); };
    const auto broken = []() -> int { throw std::runtime_error("broken"); };
    const struct {
        Script script;
        int code;
        const char* message;
        int processNum;
        bool staysLoaded;
    } cases[] = {
        {{.onInit = [] { return 18; }}, 18, "load ability 0x02200000 DetMod failed!", 0, false},
        {{.onInit = noMemory}, 5, "out of memory!", 0, false},
        {{.onInit = []() -> int { throw 1; }}, 8, "unexpected exception!", 0, false},
        {{.tagNum = -1}, 3, "tag data error, tagnum: -1", 0, true},
        {{.tagNum = INT_MAX}, 5, "malloc failed!", 0, true},
        {{.onProcess = [] { return 4; }}, 4, "algo.process failed! ret 4\n", 1, true},
        {{.onProcess = noMemory}, 5, "run ability 0x02200000 DetMod failed! ret 5", 1, true},
        {{.onProcess = broken}, 8, "unexpected exception: broken", 1, true},
    };
    LogCapture log;
    open();  // keeps the counter rule out of it
    Session* const session = open();
    for (const auto& [script, code, message, processNum, staysLoaded] : cases) {
        SCOPED_TRACE(message);
        mScript = script;
        EXPECT_EQ(call(session), nullptr);
        EXPECT_THAT(log.take(), HasSubstr(message));
        EXPECT_EQ(recordsOf(session).back().ret, code);
        EXPECT_EQ(mScript.processNum, processNum);
        EXPECT_EQ(mScript.loaded, staysLoaded);

        mScript = {};
        EXPECT_NE(call(session), nullptr);
        session->unload(kZARNDetMod);
    }
}

TEST_F(EchoPlatform, RecordsListEveryCallWithItsOwnResults) {
    LogCapture log;
    Session* const session = open();
    EXPECT_EQ(recordsOf(session).data(), nullptr);

    ResultSet* const first = session->run(kZARNDetMod, &mRequest, "first");
    mRequest.devRotation = 180;
    mScript.onProcess = [] { return std::this_thread::sleep_for(std::chrono::milliseconds(2)), 0; };
    session->run(kZARNDetMod, &mRequest, "second");
    session->run(kZARNDetMod + 1, &mRequest, "unknown");
    EXPECT_THAT(log.take(), HasSubstr("seems ability 0x02200001 Unknown is not enabled!"));
    mRequest.srcImg.data[1] = nullptr;
    session->run(kZARNDetMod, &mRequest, "refused");

    const std::span<ZARNRecord> records = recordsOf(session);
    ASSERT_EQ(records.size(), 4u);
    for (const int i : {0, 1}) {
        EXPECT_EQ(records[i].ret, 0);
        ASSERT_EQ(records[i].dataNum, 1u);
        EXPECT_EQ(records[i].dataKeys[0], kZARNDetMod);
        EXPECT_EQ(static_cast<ZARNTagData*>(records[i].datas[0])->tags[0].value, 90 * (i + 1));
    }
    EXPECT_EQ(records[0].datas[0], first->getData(kZARNDetMod));
    EXPECT_STREQ(records[1].user, "second");
    EXPECT_GE(records[1].costUs, 2000u);
    EXPECT_GE(records[2].startNs, records[1].startNs + records[1].costUs * uint64_t{1000});
    EXPECT_EQ(records[2].ability, kZARNDetMod + 1);
    EXPECT_EQ(records[2].ret, 8);
    EXPECT_EQ(records[3].ret, 3);
    EXPECT_EQ(records[3].dataKeys, nullptr);
    EXPECT_EQ(records[3].datas, nullptr);
    EXPECT_EQ(mScript.processNum, 2);
}

TEST_F(EchoPlatform, ThreadsShareASessionWhileOthersComeAndGo) {
    constexpr size_t kCallNum = 300;
    const LogCapture quiet(0);
    Session* const session = open(5);
    const ZARNDetFacePoseProcParam pose{.srcImg = mFrame.api()};
    const auto repeat = [](auto step) {
        return std::jthread([step] {
            for (size_t i = 0; i < kCallNum; ++i) {
                step();
            }
        });
    };
    {
        const std::jthread threads[] = {
            repeat([&] { EXPECT_NE(call(session), nullptr); }),
            repeat([&] { EXPECT_NE(session->run(kZARNDetFacePose, &pose, "pose"), nullptr); }),
            repeat([&] { EXPECT_EQ(mPlatform.deleteSession(open()), 0); }),
            repeat([&] { recordsOf(session); }),
        };
    }
    EXPECT_EQ(recordsOf(session).size(), 2 * kCallNum);
}

}  // namespace
}  // namespace zarn::test
