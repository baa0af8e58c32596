// The input is a booster file: for the reader and the evaluator, and now and then, since a load
// takes long, for the sample configuration's open-set classifier.

#include <algorithm>
#include <filesystem>

#include "algo/spe/decision_tree.h"
#include "fuzz/fuzz_support.h"
#include "robustness/support/caller.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

// Relative to the configuration's directory, so that writing an input there replaces the file in
// the copied sample.
constexpr const char* kBoosterFile = "models/spe_openset_boosters.bin";

std::string copySampleConfiguration(const TempDir& dir) {
    const std::filesystem::path sample = ZARN_SAMPLE_CONFIG;
    // A full copy rather than links, because each input overwrites the booster file.
    std::filesystem::copy(sample.parent_path(), dir.path(),
                          std::filesystem::copy_options::recursive);
    return dir.path(sample.filename());
}

void evaluate(const Booster& booster) {
    const std::vector<float> features(8, 0.5f);
    // The cut indices come from the input, while predict() gets just eight features; a booster
    // that asks for a ninth is skipped.
    if (std::ranges::all_of(booster.cutIndices,
                            [&](size_t index) { return index < features.size(); })) {
        DecisionTree::predict(booster, features, 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const char* data, size_t size) {
    // Built on the first input and shared by the later ones, which change nothing but the booster
    // file.
    static const TempDir dir;
    static const Library library(copySampleConfiguration(dir).c_str());
    static const TestImage frame = TestImage({16, 16}, kVIFormatNV21).randomize();

    DecisionTree tree;
    if (tree.readBin(dir.write(kBoosterFile, {data, size})) != HBXResultSuccess) {
        return 0;
    }
    std::ranges::for_each(tree.boosters, evaluate);
    // The choice depends on the bytes alone, so a saved input takes the same path when it is
    // replayed. About one in 32 goes on.
    if (std::hash<std::string_view>()({data, size}) % 32 != 0) {
        return 0;
    }
    const Caller caller;
    const int code = caller.call(kZARNCbnSPEOpenset, {.frame = frame.api()}).code;
    require(code == HBXResultSuccess || code == HBXResultConfigError,
            "a booster file gives 0 or 18");
    // Unloaded again so that the next chosen input is loaded from its own file.
    zarnClientUnload(caller.client(), kZARNCbnSPEOpenset);
    return 0;
}

}  // namespace zarn::test
