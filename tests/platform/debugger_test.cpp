/*
 * Checks the debugging helpers: the log level read from a property, image dumps and the file
 * functions. The property is set through an environment variable, and dumps are read back from a
 * directory that DumpDir provides.
 */
#include <cstdlib>

#include <gmock/gmock.h>

#include "base/default_debugger.h"
#include "qel/file_ops.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

TEST(Debugger, APropertyWinsWhereItHoldsANumber) {
    qel::Debugger debugger;
    const auto levelWith = [&](const char* value) {
        value ? setenv("ZARN_TEST_LOG_LEVEL", value, 1) : unsetenv("ZARN_TEST_LOG_LEVEL");
        // 2 is the fallback. It applies when the variable is unset, has trailing characters as in
        // "5x", or does not fit an int.
        debugger.setLogLevel(2, "zarn.test.log_level");
        return debugger.logLevel;
    };
    EXPECT_EQ(levelWith("5"), 5);
    EXPECT_EQ(levelWith("5x"), 2);
    EXPECT_EQ(levelWith("99999999999"), 2);
    EXPECT_EQ(levelWith(nullptr), 2);
}

TEST(Debugger, DumpsThePlanesWithoutPadding) {
    const TestImage image = TestImage({6, 4}, kVIFormatNV21, 5).randomize();
    // Must run before DumpDir is created, because dumping is still off here and yields an empty
    // path.
    EXPECT_EQ(qel::Default::dumpImage("off", image, false), "");

    const DumpDir dumps;
    EXPECT_EQ(qel::Default::dumpImage("in", image, false), dumps.path("test_in_6x4.nv21"));
    const std::string written = dumps.read("test_in_6x4.nv21");
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), image.bytes());

    VImageF broken = image.api();
    broken.data[1] = nullptr;
    // A dump with a missing plane must fail before it creates a file, so the count below stays at
    // 1.
    EXPECT_EQ(qel::Default::getDebugger().dumpImage("broken", broken, false), "");
    EXPECT_EQ(dumps.files().size(), 1u);
}

TEST(FileOps, WritesAppendsAndReportsFailure) {
    const TempDir dir;
    // The last argument selects appending: "a" replaces "old", and "b" is then added to it.
    EXPECT_EQ(qel::FileOps::write(dir.path("f"), "old", 3, false), 0);
    EXPECT_EQ(qel::FileOps::write(dir.path("f"), "a", 1, false), 0);
    EXPECT_EQ(qel::FileOps::write(dir.path("f"), "b", 1, true), 0);
    EXPECT_EQ(dir.read("f"), "ab");
    EXPECT_NE(qel::FileOps::write(dir.path("no/f"), "a", 1, false), 0);

    EXPECT_EQ(qel::FileOps::dirname("/etc/x/c.xml"), "/etc/x");
    EXPECT_EQ(qel::FileOps::dirname("/c.xml"), "/");
    EXPECT_EQ(qel::FileOps::dirname("c.xml"), ".");
}

}  // namespace
}  // namespace zarn::test
