/*
 * Checks which messages pass at each log level, how a message is laid out, and how the checking
 * macros report and return. LogCapture sets the level and collects the output, and take() hands
 * over what has arrived since the last call.
 */
#include <gmock/gmock.h>

#include "base/check.h"
#include "support/log_capture.h"

namespace zarn::test {
namespace {

using testing::ContainsRegex;
using testing::HasSubstr;
using testing::MatchesRegex;

TEST(Log, EachLevelAdmitsOneMorePriority) {
    const std::string expected[] = {"", "E", "WE", "IWE", "DIWE", "VDIWE", "VDIWE"};
    for (int level = 0; level < std::ssize(expected); ++level) {
        LogCapture log(level);
        std::string letters;
        // Priorities rise from verbose to error, so the letters appear with the least urgent
        // first. A suppressed message leaves an empty string and adds nothing.
        for (int priority = kLogVerbose; priority <= kLogError; ++priority) {
            qel::Default::logger(priority, "TAG", "text");
            letters += log.take().substr(0, 1);
        }
        EXPECT_EQ(letters, expected[level]) << "level " << level;
    }
}

TEST(Log, AMessageIsOneLineWithTagFileAndLine) {
    LogCapture log;
    ZARN_LOGW("a %s\n", "b\nc");
    // The inner line break becomes a space and the trailing one is not doubled.
    EXPECT_THAT(log.take(), MatchesRegex("W/QEL_ZARN: \\[log_test.cpp:[0-9]+\\] a b c\n"));

    qel::Default::logger(kLogError, "T", "%s", std::string(2000, 'x').c_str());
    // The limit of 1023 characters applies to the text alone; the prefix and the line break come
    // on top.
    EXPECT_EQ(log.take(), "E/T: " + std::string(1023, 'x') + "\n");
}

TEST(Log, ASuppressedMessageEvaluatesNoArgument) {
    LogCapture log(3);
    int evaluations = 0;
    ZARN_LOGD("%d", ++evaluations);
    EXPECT_EQ(evaluations, 0);
}

// Both macros return from the enclosing function. An odd size thus leaves before the step is
// reached, and a nonzero stepCode leaves with that code.
int checkedSteps(int size, int stepCode) {
    ZARN_CHECK(size % 2 == 0, HBXResultInvalidParam);
    ZARN_TIMED_STEP("prev", stepCode);
    return HBXResultSuccess;
}

TEST(Check, MacrosLogTheirReasonAndReturnTheCode) {
    LogCapture log(4);
    EXPECT_EQ(checkedSteps(1, 0), 3);
    EXPECT_THAT(log.take(), HasSubstr("check cond 'size % 2 == 0' failed!"));
    EXPECT_EQ(checkedSteps(2, 7), 7);
    // The whole capture must match, so a failed step may not log a time as well.
    EXPECT_THAT(log.take(), MatchesRegex("E/.* prev failed! ret 7\n"));
    EXPECT_EQ(checkedSteps(2, 0), 0);
    EXPECT_THAT(log.take(), ContainsRegex("D/.* prev {33}timecost [0-9.]+ +ms"));
}

}  // namespace
}  // namespace zarn::test
