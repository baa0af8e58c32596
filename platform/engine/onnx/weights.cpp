// Weights in other types than float32. OpenCV reads DOUBLE, INT16 and UINT16 weights not at all and
// moves UINT8 ones down by 128, for its own quantised layers. The runtime computes in float32, so
// the weights that meet computed values become float32 numbers here. Shapes, axes, indices and
// sizes keep their integers, which OpenCV reads as such.

#include <algorithm>

#include "graph.h"

namespace pokt {
namespace {

/// Operands `first` to `last` of the operator are whole numbers that say how to compute.
struct WholeOperands {
    std::string_view op;
    int first;
    int last;
};

constexpr WholeOperands kWholeOperands[] = {
    {"Reshape", 1, 1},   {"Squeeze", 1, 1}, {"Unsqueeze", 1, 1},  {"Slice", 1, 4},
    {"Gather", 1, 1},    {"Split", 1, 1},   {"ReduceMean", 1, 1}, {"ReduceMax", 1, 1},
    {"ReduceSum", 1, 1}, {"Resize", 3, 3},  {"Pad", 1, 1},        {"Pad", 3, 3},
};

bool isWholeOperand(const onnx::NodeProto& node, int operand) {
    return std::ranges::any_of(kWholeOperands, [&](const WholeOperands& whole) {
        return whole.op == node.op_type() && operand >= whole.first && operand <= whole.last;
    });
}

/// The ratio and training mode of a Dropout matter in training only, and OpenCV reads no BOOL. In
/// training mode, a ratio of 0 drops nothing and scales by 1.
void checkInferenceMode(onnx::NodeProto& dropout, const Constants& constants) {
    constexpr double kDefaultRatio = 0.5;
    const bool isTraining = hasOperand(dropout, 2) && constants.scalar(dropout, 2) != 0;
    if (isTraining &&
        (hasOperand(dropout, 1) ? constants.scalar(dropout, 1) : kDefaultRatio) != 0) {
        refuse(describe(dropout),
               " is in training mode, in which it drops values at random; export the model for "
               "inference");
    }
    dropout.mutable_input()->DeleteSubrange(1, dropout.input_size() - 1);
}

}  // namespace

void convertWeights(onnx::GraphProto& graph, const Names& computed) {
    const Constants constants(graph);
    std::unordered_map<std::string, std::string> floatCopies;  // by the name of the weights
    for (onnx::NodeProto& node : *graph.mutable_node()) {
        if (!computed.contains(node.output(0))) {
            continue;
        }
        if (node.op_type() == "Dropout") {
            checkInferenceMode(node, constants);
        }
        for (int i = 0; i < node.input_size(); ++i) {
            const onnx::TensorProto* weights =
                hasOperand(node, i) ? constants.find(node.input(i)) : nullptr;
            if (!weights || weights->data_type() == onnx::TensorProto::FLOAT ||
                isWholeOperand(node, i)) {
                continue;
            }
            auto [copy, isNew] = floatCopies.try_emplace(node.input(i));
            if (isNew) {
                const onnx::TensorProto real =
                    castTensor(*weights, onnx::TensorProto::FLOAT, "'" + node.input(i) + "'");
                copy->second =
                    addInitializer(graph, onnx::TensorProto::FLOAT,
                                   {real.dims().begin(), real.dims().end()}, real.raw_data());
            }
            node.set_input(i, copy->second);
        }
    }
}

}  // namespace pokt
