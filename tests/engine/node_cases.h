#pragma once

// The node cases of the ONNX project: small models of one operator or a few, each with inputs and
// the outputs that they must give. The engine takes fewer forms of boundary than the cases use, so
// a case is first fitted to them, in ways that keep what it computes.

#include <filesystem>
#include <string>
#include <vector>

#include <onnx/onnx_pb.h>

namespace zarn::test {

using Reals = std::vector<double>;

/// The inputs of a case, and the outputs that they must give, as files store them.
struct DataSet {
    std::vector<onnx::TensorProto> inputs;
    std::vector<onnx::TensorProto> outputs;
};

struct NodeCase {
    std::string name;
    onnx::ModelProto model;
    std::vector<DataSet> sets;
};

NodeCase readCase(const std::filesystem::path& folder);

/// A case restated for the engine, with one set of values at its boundaries. The values are in
/// the host's order (height, width, channel), in the order of the model's inputs and outputs.
struct FittedCase {
    std::string model;  ///< empty when the case cannot be fitted
    std::string unfit;  ///< why not
    std::vector<Reals> inputs;
    std::vector<Reals> outputs;
};

/// Weights among the inputs become weights of the model. An input or output of another shape than
/// [1,C,H,W] or [1,C] becomes [1,N], reshaped inside the model; one of an integer type is
/// quantised at the boundary with scale 1 and zero point 0, unless the case quantises it itself.
FittedCase fit(const NodeCase& nodeCase, const DataSet& set);

struct Verdict {
    enum Kind { kRefused, kFailed, kMatched, kWrong };
    Kind kind;
    std::string log;   ///< what the engine logged
    double error = 0;  ///< the largest difference from a due output, as a share of its range
};

/// Loads the fitted model and runs it on the inputs.
Verdict judge(const FittedCase& fitted);

}  // namespace zarn::test
