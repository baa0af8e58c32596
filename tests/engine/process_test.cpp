// Opening and closing the engine, which a process does once.

#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>

#include "mobile_model.h"
#include "support/temp_dir.h"

namespace zarn::test {
namespace {

using testing::AllOf;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

const std::string kBuildDir = ZARN_BUILD_DIR;

/// Runs the host with a file of the build tree standing in for libpokt.so; returns its log.
std::string runHostWith(const std::string& engine) {
    const TempDir dir;
    // The link carries the name that the host opens, whatever file it points to.
    std::filesystem::create_symlink(kBuildDir + engine, dir.path("libpokt.so"));
    // The temporary directory comes first in the search path, so its libpokt.so wins over the one
    // in the build's lib directory, which still provides the other libraries.
    const std::string command = "LD_LIBRARY_PATH='" + dir.path() + ":" + kBuildDir + "/lib' " +
                                ZARN_RUN_PREFIX "'" + kBuildDir + "/tests/engine_host' '" +
                                kBuildDir + "/tests/libengine_plugin.so'";
    const std::string model = dir.write("model.onnx", mobileModel());
    // Only standard error goes to the log. A failed status is recorded without stopping, so the
    // caller still gets the text to match.
    const int status =
        std::system((command + " '" + model + "' 2>'" + dir.path("log") + "'").c_str());
    EXPECT_EQ(status, 0) << dir.read("log");
    return dir.read("log");
}

TEST(EngineProcess, LoadedNetworksSurviveDlcloseAndExit) {
    // The dot also matches line ends in a POSIX expression, so one round may span many lines. Two
    // in a row require the engine to be opened and closed twice.
    const std::string round = "dlopen mHandle.*loads: 0 0\nlast runs: 0 0\n.*dlclose mHandle.*";
    EXPECT_THAT(runHostWith("/lib/libpokt.so"),
                AllOf(ContainsRegex(round + round), Not(HasSubstr("failed"))));
}

TEST(EngineProcess, ConfiguredModelsWorkWithoutAUsableEngineLibrary) {
    const auto onlyConfiguredWork = AllOf(HasSubstr("POKTSymbol::instance is not valid!"),
                                          HasSubstr("loads: 2 0"), HasSubstr("last runs: 6 0"));
    // A text file, so dlopen itself fails.
    EXPECT_THAT(runHostWith("/CMakeCache.txt"),
                AllOf(HasSubstr("dlopen(libpokt.so) failed!"), onlyConfiguredWork));
    // A genuine library without the engine's functions: it opens, and the first lookup fails. The
    // later name must not appear in the log, so the lookups have to stop there.
    EXPECT_THAT(runHostWith("/lib/libolmulog.so"),
                AllOf(ContainsRegex("E/[^\n]*dlsym.poktGetVersion. failed!"),
                      Not(HasSubstr("poktCheckVersion")), onlyConfiguredWork));
}

TEST(EngineProcess, AnOptionalNameMayBeMissing) {
    // The missing name is logged as a warning, not an error, and both loads still succeed.
    EXPECT_THAT(
        runHostWith("/tests/libolder_pokt.so"),
        AllOf(ContainsRegex("W/[^\n]*dlsym.poktNetSetGrowHeap. failed!"), HasSubstr("loads: 0 0")));
}

}  // namespace
}  // namespace zarn::test
