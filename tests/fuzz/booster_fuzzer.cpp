// The input is the booster file of the sample configuration's open-set classifier.

#include <filesystem>

#include "fuzz/fuzz_support.h"
#include "robustness/support/caller.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

constexpr const char* kBoosterFile = "models/spe_openset_boosters.bin";

std::string copySampleConfiguration(const TempDir& dir) {
    const std::filesystem::path sample = ZARN_SAMPLE_CONFIG;
    std::filesystem::copy(sample.parent_path(), dir.path(),
                          std::filesystem::copy_options::recursive);
    return dir.path(sample.filename());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const char* data, size_t size) {
    static const TempDir dir;
    static const Library library(copySampleConfiguration(dir).c_str());
    static const TestImage frame = TestImage({16, 16}, kVIFormatNV21).randomize();

    dir.write(kBoosterFile, {data, size});
    const Caller caller;
    const int code = caller.call(kZARNCbnSPEOpenset, {.frame = frame.api()}).code;
    require(code == HBXResultSuccess || code == HBXResultConfigError,
            "a booster file gives 0 or 18");
    zarnClientUnload(caller.client(), kZARNCbnSPEOpenset);
    return 0;
}

}  // namespace zarn::test
