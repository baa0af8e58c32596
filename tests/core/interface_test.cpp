// The exported functions, as far as they go without an algorithm.

#include <cstdlib>

#include <gmock/gmock.h>

#include "core/test_platform.h"
#include "support/log_capture.h"

namespace zarn::test {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

class Interface : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(zarnPlatformInit(&mPlatformParam), 0);
        mSession = zarnSessionCreate(&mSessionParam);
        mClient = zarnClientCreate(mSession, &mClientParam);
        ASSERT_NE(mClient, nullptr);
    }

    void TearDown() override { EXPECT_EQ(zarnPlatformDeinit(), 0); }

    LogCapture mLog;
    TempDir mDir;
    std::string mConfPath = writeModelFreeConfig(mDir);
    ZARNPlatformParam mPlatformParam{mConfPath.c_str()};
    ZARNSessionParam mSessionParam{"preview"};
    ZARNClientParam mClientParam{.username = "host", .debugLevel = 3};
    ZARNSession* mSession = nullptr;
    ZARNClient* mClient = nullptr;
};

TEST_F(Interface, NullArgumentsAreRefusedByName) {
    const auto expectRefused = [this](bool refused, const std::string& condition) {
        EXPECT_TRUE(refused) << condition;
        EXPECT_THAT(mLog.take(), AllOf(HasSubstr("check cond '" + condition + "' failed!"),
                                       Not(HasSubstr("timecost"))));
    };
    mLog.take();
    const ZARNPlatformParam noPath{};
    const ZARNSessionParam noName{};
    const ZARNClientParam noUser{};
    ZARNSession* noSession = nullptr;
    ZARNClient* noClient = nullptr;
    uint32_t recordNum = 0;
    expectRefused(zarnPlatformInit(&noPath) == 3, "param && param->confPath");
    expectRefused(!zarnSessionCreate(&noName), "param && param->sessionName");
    expectRefused(zarnSessionGetRecord(mSession, &recordNum, nullptr) == 3,
                  "session && recordNum && records");
    expectRefused(zarnSessionDestroy(&noSession) == 3, "session && *session");
    expectRefused(!zarnClientCreate(mSession, &noUser), "session && param && param->username");
    expectRefused(zarnClientPreload(nullptr, kZARNDetMod) == 3, "client");
    expectRefused(!zarnClientProcess(mClient, kZARNDetMod, nullptr), "client && procParam");
    expectRefused(!zarnClientGetData(mClient, nullptr, kZARNDetMod), "client && result");
    expectRefused(zarnClientUnload(nullptr, kZARNDetMod) == 3, "client");
    expectRefused(zarnClientDestroy(mSession, &noClient) == 3, "session && client && *client");
}

TEST_F(Interface, ACallOfADisabledAbilityFailsAndIsRecorded) {
    EXPECT_THAT(mLog.take(), AllOf(HasSubstr("logLevel 3 version libzarn.so V1.0.0.4 Compiled on "),
                                   HasSubstr("zarnClientCreate total timecost ")));
    const ZARNCommProcParam request{};
    EXPECT_EQ(zarnClientProcess(mClient, kZARNCbnSPEOpenset, &request), nullptr);
    EXPECT_THAT(
        mLog.take(),
        AllOf(HasSubstr("seems ability 0x40001000 CbnSPEOpenset is not enabled!"),
              HasSubstr("Platform::run failed! ability 0x40001000 ret 8"),
              HasSubstr("processs ability 0x40001000 failed!"), Not(HasSubstr("timecost"))));
    EXPECT_EQ(zarnClientPreload(mClient, kZARNCbnSPEOpenset), 8);

    uint32_t recordNum = 0;
    ZARNRecord* records = nullptr;
    EXPECT_EQ(zarnSessionGetRecord(mSession, &recordNum, &records), 0);
    ASSERT_EQ(recordNum, 1u);
    EXPECT_STREQ(records[0].user, "host");
    EXPECT_EQ(records[0].ret, 8);
}

TEST_F(Interface, DestroyingWhatIsNotHeldSucceedsAndDestroysNothing) {
    ZARNSession* other = zarnSessionCreate(&mSessionParam);
    ZARNClient* client = mClient;
    EXPECT_EQ(zarnClientDestroy(other, &client), 0);
    EXPECT_EQ(client, nullptr);
    EXPECT_EQ(zarnClientUnload(mClient, kZARNSegSky), 8);

    ZARNSession* stale = other;
    EXPECT_EQ(zarnSessionDestroy(&other), 0);
    EXPECT_EQ(zarnSessionDestroy(&stale), 0);
    EXPECT_EQ(stale, nullptr);
    EXPECT_THAT(mLog.take(), HasSubstr("unknown session 0x"));
}

TEST_F(Interface, AFailedInitLeavesThePlatformClosedAndMayBeRepeated) {
    const ZARNPlatformParam missing{"no such file"};
    EXPECT_EQ(zarnPlatformInit(&missing), 0) << "not read while initialised";
    zarnPlatformDeinit();
    EXPECT_EQ(zarnPlatformInit(&missing), 3);
    EXPECT_THAT(mLog.take(), HasSubstr("Platform::init failed! ret 3"));
    EXPECT_EQ(zarnSessionCreate(&mSessionParam), nullptr);
    EXPECT_EQ(zarnPlatformInit(&mPlatformParam), 0);
    EXPECT_NE(zarnSessionCreate(&mSessionParam), nullptr);
}

TEST_F(Interface, TheLastClientSetsTheLogLevelAndTheLastWithAPathTheDumps) {
    const DumpDir restoresTheDebugger(0);
    const ZARNClientParam withPath{.username = "a", .dumpPath = "somewhere", .debugLevel = 4};
    const ZARNClientParam withoutPath{.username = "b", .dumpPrefix = "unused", .debugLevel = 1};
    zarnClientCreate(mSession, &withPath);
    zarnClientCreate(mSession, &withoutPath);

    const qel::Debugger& debugger = qel::Default::getDebugger();
    EXPECT_EQ(debugger.logLevel, 1);
    EXPECT_EQ(debugger.dumpPath, "somewhere");
    EXPECT_THAT(debugger.dumpPrefix, testing::StartsWith("zarn_2"));
}

TEST(InterfaceDeathTest, ExitDestroysWhatIsOpenAndALateDeinitIsHarmless) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, without any static yet
    const auto host = [] {
        std::atexit([] { zarnPlatformDeinit(); });  // runs when the platform is gone
        zarnPlatformDeinit();                       // makes the platform without logging anything
        {
            const TempDir dir;
            const std::string confPath = writeModelFreeConfig(dir);
            const ZARNPlatformParam param{confPath.c_str()};
            zarnPlatformInit(&param);
        }
        const ZARNSessionParam sessionParam{"left open"};
        const ZARNClientParam clientParam{.username = "host", .debugLevel = 3};
        zarnClientPreload(zarnClientCreate(zarnSessionCreate(&sessionParam), &clientParam),
                          kZARNDetMod);
        std::exit(0);
    };
    EXPECT_EXIT(host(), testing::ExitedWithCode(0), "delete session .* name left open");
}

}  // namespace
}  // namespace zarn::test
