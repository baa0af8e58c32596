// The ONNX project's own node cases (Debian's libonnx-testdata). Each case whose operators the
// engine takes gives its shipped outputs, or is refused at load in one line that names the cause.
// The tables below hold the exceptions, so that a new refusal or a wrong answer fails the run, and
// so does a listed exception that is gone.

#include "node_cases.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <gmock/gmock.h>

namespace zarn::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

/// The operators of platform/engine/onnx/operators.cpp, and the quantising nodes of a boundary.
constexpr std::string_view kOperatorsTaken =
    " Abs Add AveragePool BatchNormalization Cast Clip Concat Constant Conv ConvTranspose"
    " DepthToSpace DequantizeLinear Div Dropout Elu Erf Exp Flatten Gather Gemm GlobalAveragePool"
    " GlobalMaxPool HardSigmoid HardSwish Identity InstanceNormalization LeakyRelu Log LogSoftmax"
    " MatMul Max MaxPool Min Mul Neg PRelu Pad Pow QuantizeLinear Reciprocal ReduceMax ReduceMean"
    " ReduceSum Relu Reshape Resize Shape Sigmoid Slice Softmax Softplus SpaceToDepth Split Sqrt"
    " Squeeze Sub Sum Tanh Transpose Unsqueeze Upsample ";

/// A case with a note.
struct Listed {
    std::string_view caseName;
    std::string_view note;
};

/// Cases that a boundary cannot carry as they are, so that their fitting would change them.
const std::vector<Listed> kNotFitted = {
    {"test_div_uint8",
     "an integer quotient is rounded towards zero, the runtime's float one to the nearest at the "
     "boundary"},
};

/// A part of the one line of a refusal, and the cases that get it.
struct Refusal {
    std::string_view cause;
    std::vector<std::string_view> cases;
};

/// The cases refused by design.
const std::vector<Refusal> kRefused = {
    // Settings of an operator that the runtime lacks.
    {"'training_mode' of BatchNormalization node 'y' is 1; the runtime takes only 0",
     {"test_batchnorm_epsilon_training_mode", "test_batchnorm_example_training_mode"}},
    {"'alpha' of Gemm node 'y' is", {"test_gemm_all_attributes", "test_gemm_alpha"}},
    {"'beta' of Gemm node 'y' is 0.5; the runtime takes only 1", {"test_gemm_beta"}},
    {"'transA' of Gemm node 'y' is 1; the runtime takes only 0", {"test_gemm_transposeA"}},
    {"operand 2 ('C') of Gemm node 'y' has the shape [3,4], but its outputs number 4",
     {"test_gemm_default_matrix_bias"}},
    {"'dilations' of MaxPool node 'y' is [2,2]; the runtime takes only 1",
     {"test_maxpool_2d_dilations"}},
    {"the runtime lacks the mapping 'tf_crop_and_resize' of Resize",
     {"test_resize_tf_crop_and_resize"}},
    {"the runtime takes only the pixels of 'asymmetric' with 'floor'",
     {"test_resize_downsample_sizes_nearest",
      "test_resize_downsample_sizes_nearest_tf_half_pixel_for_nn",
      "test_resize_upsample_sizes_nearest_ceil_half_pixel",
      "test_resize_upsample_sizes_nearest_floor_align_corners",
      "test_resize_upsample_sizes_nearest_round_prefer_ceil_asymmetric"}},
    {"the scales of Resize node 'Y' give no whole size",
     {"test_resize_downsample_scales_linear",
      "test_resize_downsample_scales_linear_align_corners"}},
    {"the runtime lacks the mode 'cubic' of Resize node 'Y'; it takes 'nearest' and 'linear'",
     {"test_resize_downsample_scales_cubic",
      "test_resize_downsample_scales_cubic_A_n0p5_exclude_outside",
      "test_resize_downsample_scales_cubic_align_corners", "test_resize_downsample_sizes_cubic",
      "test_resize_upsample_scales_cubic",
      "test_resize_upsample_scales_cubic_A_n0p5_exclude_outside",
      "test_resize_upsample_scales_cubic_align_corners",
      "test_resize_upsample_scales_cubic_asymmetric", "test_resize_upsample_sizes_cubic"}},
    {"the runtime takes a ConvTranspose over two axes (height and width) only",
     {"test_convtranspose_1d", "test_convtranspose_3d"}},
    {"ConvTranspose node 'Y' has the pads [0,1] on axis 2 (from its auto_pad or output_shape); "
     "the runtime takes as much padding before as after, or more",
     {"test_convtranspose_autopad_same"}},
    {"the runtime takes one index per Gather: export it as Slice and Concat nodes",
     {"test_gather_0", "test_gather_1", "test_gather_2d_indices", "test_gather_negative_indices"}},
    {"has the step -1 on axis 0; the runtime takes steps of 1 or more, and no reversal",
     {"test_slice_neg_steps"}},
    {"operand 1 ('Y') of Pow node 'z' holds exponents of the shape [3,4,5], along 3 axes; the "
     "runtime takes one exponent, or exponents along one axis",
     {"test_pow"}},
    // A scale per channel at a boundary.
    {"one per axis; the runtime takes one for the whole tensor",
     {"test_dequantizelinear_axis", "test_quantizelinear_axis"}},
    {"it needs at least one input", {"test_constant"}},
    // Two computed operands of different shapes.
    {"the runtime cannot broadcast operand 1 ('B') of",
     {"test_add_bcast", "test_div_bcast", "test_logsoftmax_axis_0_expanded",
      "test_logsoftmax_axis_1_expanded", "test_logsoftmax_axis_2_expanded",
      "test_logsoftmax_default_axis_expanded", "test_logsoftmax_negative_axis_expanded",
      "test_mul_bcast", "test_mvn_expanded", "test_softmax_axis_0_expanded",
      "test_softmax_axis_1_expanded", "test_softmax_axis_2_expanded",
      "test_softmax_default_axis_expanded", "test_softmax_negative_axis_expanded",
      "test_sub_bcast"}},
    {"Dropout node 'y' is in training mode, in which it drops values at random",
     {"test_training_dropout", "test_training_dropout_default"}},
    {"has a dimension of 0, so it holds nothing; the runtime takes no empty tensor",
     {"test_reshape_allowzero_reordered", "test_slice_start_out_of_bounds",
      "test_split_zero_size_splits"}},
};

// ---- Expected to be wrong ---------------------------------------------------------------------
// Faults of the engine: these cases load and answer wrong, without a word in the log. The fix of
// one removes its row; a listed case that matches fails the run. The share is the largest
// difference from the due output, over the range of that output.
const std::vector<Listed> kAnswerWrong = {};

const Listed* find(const std::vector<Listed>& table, std::string_view caseName) {
    const auto found = std::ranges::find(table, caseName, &Listed::caseName);
    return found == table.end() ? nullptr : &*found;
}

const Refusal* findRefusal(std::string_view caseName) {
    const auto found = std::ranges::find_if(kRefused, [&](const Refusal& r) {
        return std::ranges::find(r.cases, caseName) != r.cases.end();
    });
    return found == kRefused.end() ? nullptr : &*found;
}

bool takesEveryOperator(const NodeCase& nodeCase) {
    return std::ranges::all_of(nodeCase.model.graph().node(), [](const onnx::NodeProto& node) {
        return kOperatorsTaken.find(" " + node.op_type() + " ") != kOperatorsTaken.npos;
    });
}

std::vector<fs::path> caseFolders() {
    std::vector<fs::path> folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(ZARN_ONNX_NODE_CASES)) {
        if (fs::exists(entry.path() / "model.onnx")) {
            folders.push_back(entry.path());
        }
    }
    std::ranges::sort(folders);
    return folders;
}

struct Tally {
    int matched = 0;
    int refused = 0;
    int wrong = 0;
    int unfit = 0;
};

void expectListed(const NodeCase& nodeCase, const Verdict& verdict, Tally& tally) {
    const Refusal* refusal = findRefusal(nodeCase.name);
    const Listed* wrong = find(kAnswerWrong, nodeCase.name);
    switch (verdict.kind) {
        case Verdict::kRefused:
            ++tally.refused;
            if (!refusal) {
                ADD_FAILURE() << nodeCase.name << " is refused: " << verdict.log;
                break;
            }
            EXPECT_THAT(verdict.log, HasSubstr(refusal->cause)) << nodeCase.name;
            EXPECT_EQ(std::ranges::count(verdict.log, '\n'), 1)
                << nodeCase.name << " is refused in more than one line: " << verdict.log;
            break;
        case Verdict::kFailed:
            ADD_FAILURE() << nodeCase.name << " loads but does not run: " << verdict.log;
            break;
        case Verdict::kMatched:
            ++tally.matched;
            EXPECT_FALSE(refusal) << nodeCase.name << " loads and matches: remove it from kRefused";
            EXPECT_FALSE(wrong) << nodeCase.name << " matches: remove it from kAnswerWrong";
            break;
        case Verdict::kWrong:
            ++tally.wrong;
            EXPECT_TRUE(wrong) << nodeCase.name << " answers wrong: the largest difference is "
                               << verdict.error << " of the range";
            EXPECT_FALSE(refusal) << nodeCase.name << " loads, where it was refused";
            break;
    }
}

/// A case with an operator outside the list must be refused; if it loads, the list lacks one.
void expectRefusedOperator(const NodeCase& nodeCase) {
    for (const DataSet& set : nodeCase.sets) {
        const FittedCase fitted = fit(nodeCase, set);
        if (!fitted.model.empty()) {
            EXPECT_EQ(judge(fitted).kind, Verdict::kRefused)
                << nodeCase.name << " loads: add its operators to kOperatorsTaken";
        }
    }
}

TEST(NodeCases, MatchTheirOutputsOrAreRefusedAsListed) {
    if (std::string_view(ZARN_ONNX_NODE_CASES).empty()) {
        GTEST_SKIP() << "the ONNX node cases are not installed (Debian's libonnx-testdata)";
    }
    const auto start = std::chrono::steady_clock::now();
    std::unordered_set<std::string> inScope;
    Tally tally;
    for (const fs::path& folder : caseFolders()) {
        const NodeCase nodeCase = readCase(folder);
        if (!takesEveryOperator(nodeCase)) {
            expectRefusedOperator(nodeCase);
            continue;
        }
        inScope.insert(nodeCase.name);
        for (const DataSet& set : nodeCase.sets) {
            const FittedCase fitted = fit(nodeCase, set);
            const Listed* notFitted = find(kNotFitted, nodeCase.name);
            if (notFitted || fitted.model.empty()) {
                ++tally.unfit;
                std::cout << "not fitted: " << nodeCase.name << ": "
                          << (notFitted ? notFitted->note : fitted.unfit) << "\n";
                continue;
            }
            expectListed(nodeCase, judge(fitted), tally);
        }
    }
    std::vector<std::string_view> listed;
    for (const auto* table : {&kNotFitted, &kAnswerWrong}) {
        std::ranges::transform(*table, std::back_inserter(listed), &Listed::caseName);
    }
    for (const Refusal& refusal : kRefused) {
        listed.insert(listed.end(), refusal.cases.begin(), refusal.cases.end());
    }
    for (const std::string_view caseName : listed) {
        EXPECT_TRUE(inScope.contains(std::string(caseName)))
            << caseName << " is listed, but is no case of the engine's operators";
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::cout << inScope.size() << " cases of the engine's operators: " << tally.matched
              << " match, " << tally.refused << " are refused, " << tally.wrong << " answer wrong, "
              << tally.unfit << " are not fitted; " << seconds.count() << " s\n";
}

}  // namespace
}  // namespace zarn::test
