// The input is both the main configuration file and a family file of the sample configuration.
// Whatever it enables is then loaded and run, so the settings reach their algorithms.

#include <filesystem>

#include "fuzz/fuzz_support.h"
#include "robustness/support/caller.h"
#include "support/temp_dir.h"

namespace zarn::test {
namespace {

/// The sample configuration with "input.xml" as its only family file.
std::string writeMainFile(const TempDir& dir) {
    const std::filesystem::path sample = ZARN_SAMPLE_CONFIG;
    std::filesystem::create_directory_symlink(sample.parent_path() / "models", dir.path("models"));
    std::filesystem::copy(sample, dir.path("main.xml"));
    const std::string text = dir.read("main.xml");
    return dir.write("main.xml",
                     text.substr(0, text.find("<AbilityConfigList>")) +
                         "<AbilityConfigList><AbilityConfig name='cbn' config='input.xml'/>"
                         "</AbilityConfigList></ZarnConfig>");
}

/// One enabled ability is enough for a run; `choice` says where to start looking.
void tryConfiguration(const std::string& path, size_t choice) {
    const Library library(path.c_str());
    require(library.initCode == 0 || library.initCode == 3, "init gives 0 or 3");
    if (library.initCode != 0) {
        return;
    }
    const Caller caller;
    const std::vector<NamedAbility> abilities = allAbilities();
    for (size_t i = 0; i < abilities.size(); ++i) {
        if (caller.call(abilities[(choice + i) % abilities.size()].id, Inputs::good()).code !=
            HBXResultFailed) {
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const char* data, size_t size) {
    static const TempDir dir;
    static const std::string mainFile = writeMainFile(dir);
    tryConfiguration(dir.write("input.xml", {data, size}), size);
    tryConfiguration(mainFile, size);
    return 0;
}

}  // namespace zarn::test
