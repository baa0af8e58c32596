// Small graphs whose results OpenCV would get wrong without a word, against the values that the
// ONNX operator definitions give, worked out by hand. Each is computed so, or refused at load.

#include <cmath>
#include <functional>
#include <numeric>

#include <gmock/gmock.h>
#include <onnx/onnx_pb.h>

#include "support/log_capture.h"
#include "test_net.h"

namespace zarn::test {
namespace {

using namespace models;
using onnx::TensorProto;
using testing::ContainsRegex;
using testing::NanSensitiveFloatNear;
using testing::Pointwise;
using Reals = std::vector<double>;
using Attributes = std::vector<Graph::Attribute>;

/// How a file stores its weights of other types than float.
enum class Storage { kRaw, kListed, kConstantNodes };

template <typename T>
void store(TensorProto& tensor, const Reals& values, Storage storage) {
    for (const double value : values) {
        const auto number = static_cast<T>(value);
        if (storage == Storage::kRaw) {
            tensor.mutable_raw_data()->append(reinterpret_cast<const char*>(&number),
                                              sizeof number);
        } else if constexpr (std::is_same_v<T, double>) {
            tensor.add_double_data(number);
        } else if constexpr (std::is_same_v<T, uint32_t> || std::is_same_v<T, uint64_t>) {
            tensor.add_uint64_data(number);
        } else if constexpr (std::is_same_v<T, int64_t>) {
            tensor.add_int64_data(number);
        } else {
            tensor.add_int32_data(number);
        }
    }
}

TensorProto tensorOf(int32_t type, const Ints& dims, const Reals& values, Storage storage) {
    TensorProto tensor;
    tensor.set_data_type(type);
    tensor.mutable_dims()->Add(dims.begin(), dims.end());
    switch (type) {
        case TensorProto::DOUBLE: store<double>(tensor, values, storage); break;
        case TensorProto::INT8: store<int8_t>(tensor, values, storage); break;
        case TensorProto::BOOL:
        case TensorProto::UINT8: store<uint8_t>(tensor, values, storage); break;
        case TensorProto::INT16: store<int16_t>(tensor, values, storage); break;
        case TensorProto::UINT16: store<uint16_t>(tensor, values, storage); break;
        case TensorProto::INT32: store<int32_t>(tensor, values, storage); break;
        case TensorProto::UINT32: store<uint32_t>(tensor, values, storage); break;
        case TensorProto::UINT64: store<uint64_t>(tensor, values, storage); break;
        default: store<int64_t>(tensor, values, storage); break;
    }
    return tensor;
}

/// A graph of the builder, with weights of any type.
class Model {
public:
    Model(Storage storage, int opset)
        : graph({.opset = opset, .weightsAsNodes = storage == Storage::kConstantNodes}),
          mStorage(storage) {}

    std::string typed(int32_t type, const Ints& dims, const Reals& values) {
        TensorProto& tensor = mTyped.emplace_back(tensorOf(type, dims, values, mStorage));
        tensor.set_name("typed " + std::to_string(mTyped.size()));
        return tensor.name();
    }

    std::string cast(const std::string& value, int32_t type, Shape shape = {}) {
        return graph.node("Cast", {value}, shape, {{"to", type}}).name;
    }

    std::string serialize(const char* producer) const {
        onnx::ModelProto model;
        model.ParseFromString(graph.serialize());
        model.set_producer_name(producer);
        auto& nodes = *model.mutable_graph()->mutable_node();
        for (const TensorProto& tensor : mTyped) {
            if (mStorage != Storage::kConstantNodes) {
                *model.mutable_graph()->add_initializer() = tensor;
                continue;
            }
            onnx::NodeProto& constant = *nodes.Add();
            constant.set_op_type("Constant");
            constant.add_output(tensor.name());
            onnx::AttributeProto& value = *constant.add_attribute();
            value.set_name("value");
            value.set_type(onnx::AttributeProto::TENSOR);
            *value.mutable_t() = tensor;
            value.mutable_t()->clear_name();
            for (int i = nodes.size() - 1; i > 0; --i) {
                nodes.SwapElements(i, i - 1);
            }
        }
        return model.SerializeAsString();
    }

    Graph graph;

private:
    Storage mStorage;
    std::vector<TensorProto> mTyped;
};

using M = Model&;
using X = const Tensor&;

struct Row {
    const char* name;
    Shape in;
    Values input;  ///< in height, width, channel order, as the output
    std::function<Tensor(M, X)> build;
    Values expected;        ///< none: refused
    const char* refusal{};  ///< a pattern of the log line's reason
    int opset = 13;
};

const Shape kEight = Shape::flat(8);
constexpr Shape kFour{1, 4, 1};
constexpr auto kInf = INFINITY;
constexpr auto kNan = NAN;

/// x back as floats, after a cast to `type`.
Tensor roundTrip(M m, X x, int32_t type) {
    return {&m.graph, m.cast(m.cast(x.name, type), TensorProto::FLOAT), x.shape};
}

/// x cast to `type`, then `op` of it and weights of that type where there are any, and back.
Tensor inWholeNumbers(M m, X x, int32_t type, const char* op, const Reals& weights = {}) {
    std::vector<std::string> operands{m.cast(x.name, type)};
    if (!weights.empty()) {
        operands.push_back(m.typed(type, {std::ssize(weights)}, weights));
    }
    return {&m.graph, m.cast(m.graph.node(op, operands, x.shape).name, TensorProto::FLOAT),
            x.shape};
}

Tensor reciprocal(M m, const Tensor& x) {
    return m.graph.node("Reciprocal", {x.name}, x.shape);
}

/// x plus weights cast to `type`, and back to float.
Tensor plusCastWeights(M m, X x, int32_t from, const Reals& weights, int32_t type) {
    const std::string weightsName = m.typed(from, {std::ssize(weights)}, weights);
    const std::string cast = m.cast(m.cast(weightsName, type), TensorProto::FLOAT);
    return m.graph.node("Add", {x.name, cast}, x.shape);
}

/// An operation of the integer type on x and weights of that type, and back to float.
Tensor inType(M m, X x, const char* op, int32_t type, const Reals& weights) {
    const std::string product =
        m.graph
            .node(op, {m.cast(x.name, type), m.typed(type, {std::ssize(weights)}, weights)},
                  x.shape)
            .name;
    return {&m.graph, m.cast(product, TensorProto::FLOAT), x.shape};
}

Tensor concatWithWeights(M m, X x, Ints weightDims, int axis, bool isFirst, Shape out) {
    Values weights;
    for (int64_t i = 1;
         i <= std::reduce(weightDims.begin(), weightDims.end(), int64_t{1}, std::multiplies());
         ++i) {
        weights.push_back(10.f * static_cast<float>(i));
    }
    const std::string w = m.graph.weights(weightDims, weights);
    return m.graph.node("Concat", {isFirst ? w : x.name, isFirst ? x.name : w}, out,
                        {{"axis", axis}});
}

/// x of 2 x 3 times its transpose, and then `next`.
Tensor gram(M m, X x, const std::function<Tensor(Tensor)>& next) {
    const Tensor t = m.graph.node("Transpose", {x.name}, {}, {{"perm", Ints{0, 1, 3, 2}}});
    return next(m.graph.node("MatMul", {x.name, t.name}, {2, 2, 1}));
}

Tensor prelu(M m, X x, const Ints& dims, const Values& slopes) {
    return m.graph.node("PRelu", {x.name, m.graph.weights(dims, slopes)}, x.shape);
}

/// A PRelu of x by slopes that the file lays out from weights.
Tensor preluBy(M m, X x, const Tensor& slopes) {
    return m.graph.node("PRelu", {x.name, slopes.name}, x.shape);
}

/// Four channels of three pixels, normalised as two items of two channels. The scales and shifts
/// may come through a Reshape of weights, which the importer computes at load.
Tensor normaliseBatch(M m, X x, const Attributes& attributes, bool reshapesWeights = false) {
    Graph& g = m.graph;
    const auto weights = [&](const Values& values) {
        const std::string w = g.weights({2}, values);
        return reshapesWeights ? g.node("Reshape", {w, g.integers({2})}, {}).name : w;
    };
    const Tensor batch = g.node("Reshape", {x.name, g.integers({2, 2, 1, 3})}, {});
    const Tensor norm = g.node("InstanceNormalization",
                               {batch.name, weights({1, 1.5f}), weights({0, 1})}, {}, attributes);
    return g.node("Reshape", {norm.name, g.integers({1, 4, 1, 3})}, x.shape);
}

/// Four channels of three pixels, normalised with scales large enough that a shortfall of 5e-6 of
/// each result shows. The scales may come through a Reshape of weights, computed at load.
Tensor normaliseWithLargeScales(M m, X x, bool reshapesWeights) {
    Graph& g = m.graph;
    std::string scales = g.weights({4}, {100, -200, 300, 50});
    if (reshapesWeights) {
        scales = g.node("Reshape", {scales, g.integers({4})}, {}).name;
    }
    return g.node("InstanceNormalization", {x.name, scales, g.weights({4}, {0, 1, 0, -1})}, x.shape,
                  {{"epsilon", 1e-5f}});
}

/// Four channels through a transposed convolution of two groups of two, [3, 1, 2.5, 2.5] for the
/// input of kChannels.
Tensor transposedInGroups(M m, X x) {
    return m.graph.node("ConvTranspose",
                        {x.name, m.graph.weights({4, 2, 1, 1}, {1, 2, -1, 0.5f, 0.5f, 1, 2, -1})},
                        x.shape, {{"group", 2}});
}

/// A Gather of one index: a list of it keeps the axis, a single number drops it.
Tensor gather(M m, const std::string& value, int axis, int64_t index, bool keepsAxis,
              Shape out = {}) {
    const std::string indices = keepsAxis
                                    ? m.graph.integers({index})
                                    : m.typed(TensorProto::INT64, {}, {static_cast<double>(index)});
    return m.graph.node("Gather", {value, indices}, out, {{"axis", axis}});
}

/// x reshaped to its own shape by way of floats, which shape inference does not follow.
Tensor ofUnknownShape(M m, X x) {
    const std::string sizes = m.graph.node("Shape", {x.name}, {}).name;
    const std::string reals = m.cast(sizes, TensorProto::FLOAT);
    return m.graph.node("Reshape", {x.name, m.cast(reals, TensorProto::INT64)}, {});
}

/// Channel 1 of x, and then a layer of the given weights.
Tensor gatheredInto(M m, X x, int64_t index, const char* op, const std::vector<Values>& weights,
                    const Attributes& attributes = {}) {
    std::vector<std::string> operands{gather(m, x.name, 1, index, true).name};
    for (const Values& values : weights) {
        operands.push_back(m.graph.weights({1}, values));
    }
    return m.graph.node(op, operands, {x.shape.height, x.shape.width, 1}, attributes);
}

Tensor resize(M m, X x, Shape out, const Attributes& attributes) {
    return m.graph.node(
        "Resize", {x.name, "", "", m.graph.integers({1, out.channels, out.height, out.width})}, out,
        attributes);
}

/// A Resize, or an Upsample, of x by `scale` along the width; `hasRoi` puts the empty roi of
/// opsets 11 and later before the scales.
Tensor scaledWidth(M m, X x, const char* op, float scale, Shape out, bool hasRoi,
                   const Attributes& attributes = {}) {
    std::vector<std::string> operands{x.name};
    if (hasRoi) {
        operands.emplace_back();
    }
    operands.push_back(m.graph.weights({4}, {1, 1, 1, scale}));
    return m.graph.node(op, operands, out, attributes);
}

Tensor logOf(M m, X x) {
    return m.graph.node("Log", {x.name}, x.shape);
}

Tensor square(M m, X x) {
    return m.graph.node("Pow", {x.name, m.graph.weights({}, {2})}, x.shape);
}

/// A window of two over the five numbers of x as one axis; a Conv weighs them by 1 and 10.
Tensor overOneAxis(M m, X x, const char* op, const Attributes& attributes) {
    Graph& g = m.graph;
    const Tensor line = g.node("Reshape", {x.name, g.integers({1, 1, 5})}, {});
    std::vector<std::string> operands{line.name};
    if (std::string_view(op) == "Conv") {
        operands.push_back(g.weights({1, 1, 2}, {1, 10}));
    }
    const Tensor windows = g.node(op, operands, {}, attributes);
    return g.node("Reshape", {windows.name, g.integers({1, 1, 1, 5})}, x.shape);
}

/// An average of two rows, which counts the padding that auto_pad adds.
Tensor averageWithSamePads(M m, X x, const char* autoPad) {
    return m.graph.node(
        "AveragePool", {x.name}, x.shape,
        {{"kernel_shape", Ints{2, 1}}, {"auto_pad", autoPad}, {"count_include_pad", 1}});
}

const Values kCountingEight{1, 2, 3, 4, 5, 6, 7, 8};
const Values kMostlyNegative{-1, -2, -3, -4, -5, -6, -7, 8};
const Values kGramInput{1, -2, 3, -4, 5, -6};
const Values kLogits{1, -2, 3, 0.5f, 4, -1};
// Four channels of one pixel.
const Values kChannels{1, -2, 3, 0.5f};
// Four channels of three pixels: -1 0 1, 2 3 4, 0 5 10 and 1 1 4.
const Values kPlanes{-1, 2, 0, 1, 0, 3, 5, 1, 1, 4, 10, 4};
// The first two and the last two as items of two channels, normalised, scaled by 1 and 1.5 and
// shifted by 0 and 1.
const Values kNormalisedPlanes{-1.2247357f, -0.8371035f, -1.2247445f, -0.0606575f, 0,        1, 0,
                               -0.0606575f, 1.2247357f,  2.8371035f,  1.2247445f,  3.121315f};
// The same, each as a channel of its own, scaled by 100, -200, 300 and 50 and shifted by 0, 1, 0
// and -1.
const Values kLargelyScaledPlanes{
    -122.473569f, 245.947137f, -367.423351f, -36.355251f, 0,         1, 0,
    -36.355251f,  122.473569f, -243.947137f, 367.423351f, 69.710501f};

// Two channels of three rows of two: 1 to 6 and -7 to -12.
const Values kTwoPlanes{1, -7, 2, -8, 3, -9, 4, -10, 5, -11, 6, -12};
// Three channels of 2 x 2: -1 2 0 1, 0 3 5 1 and 1 4 10 4.
const Values kThreePlanes{-1, 0, 1, 2, 3, 4, 0, 5, 10, 1, 1, 4};

const Row kRows[] = {
    // Concat of an input and weights: OpenCV by itself leaves the input's part unwritten.
    {"concat along channels", {2, 2, 2}, kCountingEight,
     [](M m, X x) { return concatWithWeights(m, x, {1, 1, 2, 2}, 1, false, {2, 2, 3}); },
     {1, 2, 10, 3, 4, 20, 5, 6, 30, 7, 8, 40}},
    {"concat along channels, weights first", {2, 2, 2}, kCountingEight,
     [](M m, X x) { return concatWithWeights(m, x, {1, 1, 2, 2}, -3, true, {2, 2, 3}); },
     {10, 1, 2, 20, 3, 4, 30, 5, 6, 40, 7, 8}},
    {"concat along channels with a slice of weights", {2, 2, 2}, kCountingEight,
     [](M m, X x) {
         Graph& g = m.graph;
         const std::string w = g.weights({1, 2, 2, 2}, {10, 20, 30, 40, 50, 60, 70, 80});
         const Tensor second =
             g.node("Slice", {w, g.integers({1}), g.integers({2}), g.integers({1})}, {});
         return g.node("Concat", {x.name, second.name}, {2, 2, 3}, {{"axis", 1}});
     },
     {1, 2, 50, 3, 4, 60, 5, 6, 70, 7, 8, 80}},
    {"concat along the height of one channel", {2, 2, 1}, {1, 2, 3, 4},
     [](M m, X x) { return concatWithWeights(m, x, {1, 1, 1, 2}, 2, false, {3, 2, 1}); },
     {1, 2, 3, 4, 10, 20}},
    {"concat along the width of one row", {1, 2, 1}, {1, 2},
     [](M m, X x) { return concatWithWeights(m, x, {1, 1, 1, 2}, 3, false, {1, 4, 1}); },
     {1, 2, 10, 20}},
    {"concat along the batch", {2, 2, 1}, {1, 2, 3, 4},
     [](M m, X x) {
         const Tensor items = concatWithWeights(m, x, {1, 1, 2, 2}, 0, false, {});
         return m.graph.node("Reshape", {items.name, m.graph.integers({1, 2, 2, 2})}, {2, 2, 2});
     },
     {1, 10, 2, 20, 3, 30, 4, 40}},
    {"concat of flat values", Shape::flat(3), {1, 2, 3},
     [](M m, X x) { return concatWithWeights(m, x, {1, 2}, -1, false, Shape::flat(5)); },
     {1, 2, 3, 10, 20}},
    {"concat of three dimensions", kFour, {1, 2, 3, 4},
     [](M m, X x) {
         Graph& g = m.graph;
         const Tensor rows = g.node("Reshape", {x.name, g.integers({1, 2, 2})}, {});
         const Tensor joined = g.node("Concat", {rows.name, g.weights({1, 2, 1}, {10, 20})}, {},
                                      {{"axis", 2}});
         return g.node("Reshape", {joined.name, g.integers({1, 1, 1, 6})}, {1, 6, 1});
     },
     {1, 2, 10, 3, 4, 20}},

    // The node after a MatMul of two computed values, which OpenCV by itself skips, and a
    // normalisation after one of more than two axes, which it takes along the wrong axis.
    {"scale after a product", {2, 3, 1}, kGramInput,
     [](M m, X x) { return gram(m, x, [](const Tensor& p) { return p * -0.5f; }); },
     {-7, 16, 16, -38.5f}},
    {"relu after a product", {2, 3, 1}, kGramInput,
     [](M m, X x) { return gram(m, x, [](const Tensor& p) { return relu(p); }); },
     {14, 0, 0, 77}},
    {"attention scale and softmax", {2, 3, 1}, kGramInput,
     [](M m, X x) {
         return gram(m, x, [](const Tensor& p) {
             return p.graph->node("Softmax", {(p * -0.05f).name}, p.shape);
         });
     },
     {0.091123f, 0.908877f, 0.995722f, 0.004278f}},
    // Shape inference does not follow scales that are computed, which the load works out, so
    // only the runtime can tell the shapes after them, and the load holds its network against
    // the limits by the runtime's own count.
    {"product of values whose shapes are not known at load", {2, 3, 1}, kGramInput,
     [](M m, X x) {
         Graph& g = m.graph;
         const std::string scales = g.node("Concat",
                                           {g.weights({2}, {1, 1}),
                                            m.cast(g.integers({1, 1}), TensorProto::FLOAT, {})},
                                           {}, {{"axis", 0}})
                                        .name;
         const Tensor same = g.node("Upsample", {x.name, scales}, {});
         return gram(m, same, [](const Tensor& p) { return p; });
     },
     {14, -32, -32, 77}, nullptr, 9},
    {"relu after a product with weights", {2, 3, 1}, kGramInput,
     [](M m, X x) {
         return relu(m.graph.node("MatMul", {x.name, m.graph.weights({3, 2}, {1, 0, 0, 1, 1, 1})},
                                  {2, 2, 1}));
     },
     {4, 1, 0, 0}},

    {"normalisation after a product with weights", {1, 3, 2}, {1, -2, 3, 0.5f, -1, 2},
     [](M m, X x) {
         Graph& g = m.graph;
         const Tensor product =
             g.node("MatMul", {x.name, g.weights({3, 2}, {1, 0, 0.5f, -1, 2, 1})}, {1, 2, 2});
         return g.node("BatchNormalization",
                       {product.name, g.weights({2}, {2, 0.5f}), g.weights({2}, {1, -1}),
                        g.weights({2}, {0.5f, -2}), g.weights({2}, {4, 0.25f})},
                       product.shape, {{"epsilon", 0.f}});
     },
     {1, 3.25f, -3.5f, 2.5f}},
    // OpenCV keeps the axis of one of a product with a list of weights as with a column.
    {"mean along an axis from the end after a product with a list", {1, 2, 3},
     {1, -2, 3, 0.5f, 4, -1},
     [](M m, X x) {
         Graph& g = m.graph;
         const Tensor product = g.node("MatMul", {x.name, g.weights({2}, {1, -0.5f})}, {});
         const Tensor mean = g.node("ReduceMean", {product.name}, {}, {{"axes", Ints{-2}}});
         return g.node("Reshape", {mean.name, g.integers({1, 1})}, Shape::flat(1));
     },
     {0.083333336f}},

    // Casts of computed values, which OpenCV by itself hands on unchanged.
    // Before opset 9, a Constant node holds floats only, and the numbers that the engine computes
    // at load are weights.
    {"computed to INT32 and back, at opset 7", kFour, {-3.7f, 2.5f, 300.2f, -0.5f},
     [](M m, X x) { return roundTrip(m, x, TensorProto::INT32); },
     {-3, 2, 300, 0},
     {},
     7},
    {"weights cast to INT16, at opset 8", kFour, {1, 2, 3, 4},
     [](M m, X x) {
         return plusCastWeights(m, x, TensorProto::DOUBLE, {1.5, -2.5, 3.9, 7}, TensorProto::INT16);
     },
     {2, 0, 6, 11},
     {},
     8},
    {"computed to INT64", kEight, {-3.145f, 2.7f, -2.7f, 0.5f, -0.5f, 1e9f, -16777216, 2.5f},
     [](M m, X x) { return roundTrip(m, x, TensorProto::INT64); },
     {-3, 2, -2, 0, 0, 1e9f, -16777216, 2}},
    {"computed to INT32", kEight, {-3.145f, 2.7f, -1e-3f, 0.99999994f, 2147483520, -2e9f, 7, -7.5f},
     [](M m, X x) { return roundTrip(m, x, TensorProto::INT32); },
     {-3, 2, 0, 0, 2147483520, -2e9f, 7, -7}},
    {"computed to INT8", kEight, {-128.9f, 127.9f, -3.5f, 0.9f, -0.9f, 100, -1, 5.5f},
     [](M m, X x) { return roundTrip(m, x, TensorProto::INT8); },
     {-128, 127, -3, 0, 0, 100, -1, 5}},
    {"computed to UINT8", kEight, {255.9f, 0.5f, 3.7f, 128, 0, 254.5f, 1, 17.25f},
     [](M m, X x) { return roundTrip(m, x, TensorProto::UINT8); },
     {255, 0, 3, 128, 0, 254, 1, 17}},
    {"computed to INT16 and UINT16", kEight,
     {-32768.5f, 32767.5f, -3.5f, 1000.75f, 65535.5f, 0.5f, 40000, 3.5f},
     [](M m, X x) {
         return concat({roundTrip(m, channels(x, 0, 4), TensorProto::INT16),
                        roundTrip(m, channels(x, 4, 4), TensorProto::UINT16)});
     },
     {-32768, 32767, -3, 1000, 65535, 0, 40000, 3}},
    {"whole numbers to UINT8 keep their low bits", kEight, {300, -3, 256, 255, -256, 511.5f, 70000, -1},
     [](M m, X x) {
         return Tensor{&m.graph,
                       m.cast(m.cast(m.cast(x.name, TensorProto::INT32), TensorProto::UINT8),
                              TensorProto::FLOAT),
                       x.shape};
     },
     {44, 253, 0, 255, 0, 255, 112, 255}},
    {"whole numbers to INT8 and INT16 keep their low bits", kEight,
     {300, 200, 128, -129, 40000, 70000, -40000, 32768},
     [](M m, X x) {
         const auto narrowed = [&](const Tensor& part, int32_t type) {
             const std::string wide = m.cast(part.name, TensorProto::INT64);
             return Tensor{&m.graph, m.cast(m.cast(wide, type), TensorProto::FLOAT), part.shape};
         };
         return concat({narrowed(channels(x, 0, 4), TensorProto::INT8),
                        narrowed(channels(x, 4, 4), TensorProto::INT16)});
     },
     {44, -56, -128, 127, -25536, 4464, 25536, -32768}},
    // Arithmetic of whole numbers keeps the low bits of a result beyond the type.
    {"Abs of INT8", kFour, {-128, 127, -3, 5.5f},
     [](M m, X x) { return inWholeNumbers(m, x, TensorProto::INT8, "Abs"); },
     {-128, 127, 3, 5}},
    {"Neg of INT16", kFour, {-32768, 32767, 3, -0.5f},
     [](M m, X x) { return inWholeNumbers(m, x, TensorProto::INT16, "Neg"); },
     {-32768, -32767, -3, 0}},
    {"Add of INT8", kFour, {100, 27, -100, 5},
     [](M m, X x) { return inWholeNumbers(m, x, TensorProto::INT8, "Add", {100, 100, -100, 1}); },
     {-56, 127, 56, 6},
     {},
     14},
    {"Sub of UINT8", kFour, {0, 100, 255, 3},
     [](M m, X x) { return inWholeNumbers(m, x, TensorProto::UINT8, "Sub", {1, 200, 0, 3}); },
     {255, 156, 255, 0},
     {},
     14},
    {"Mul of INT16", kFour, {300, 16384, -11000, 7},
     [](M m, X x) { return inWholeNumbers(m, x, TensorProto::INT16, "Mul", {300, -2, 3, 1}); },
     {24464, -32768, 32536, 7},
     {},
     14},
    {"Div of INT8", kFour, {-128, 7, -7, 100},
     [](M m, X x) { return inWholeNumbers(m, x, TensorProto::INT8, "Div", {-1, 2, 2, -3}); },
     {-128, 3, -3, -33}},
    // A whole zero is +0 as a float: a division by it gives +inf.
    {"whole zeros as divisors", kEight, {-0.3f, 0.5f, -1.5f, 2, -3, 5, -0.7f, 3},
     [](M m, X x) {
         const Tensor quotients =
             inWholeNumbers(m, channels(x, 4, 4), TensorProto::INT16, "Div", {5, -7, 2, -4});
         return concat({reciprocal(m, roundTrip(m, channels(x, 0, 4), TensorProto::INT32)),
                        reciprocal(m, quotients)});
     },
     {kInf, kInf, -1, 0.5f, kInf, kInf, kInf, kInf}},
    {"whole zeros times negative numbers as divisors", kFour, {-0.3f, 0.5f, -1.5f, 2},
     [](M m, X x) {
         return reciprocal(m, inWholeNumbers(m, x, TensorProto::INT32, "Mul", {-3, -1, 2, -2}));
     },
     {kInf, kInf, -0.5f, -0.25f}},
    {"the negated zero of a cast as a divisor", kFour, {-0.3f, 0.6f, -2.5f, 4},
     [](M m, X x) {
         const Tensor whole = roundTrip(m, x, TensorProto::INT8);
         return reciprocal(m, m.graph.node("Neg", {whole.name}, x.shape));
     },
     {-kInf, -kInf, 0.5f, -0.25f}},
    // ONNX's Relu is max(0, x), +0 for a negative x, also where a division tells the sign.
    {"zeros of Relu as divisors", kEight, {-0.5f, 2, -3, 0.25f, -1, 4, -2, 0.5f},
     [](M m, X x) {
         const Tensor head = channels(x, 0, 4);
         const Tensor tail = channels(x, 4, 4);
         const Tensor shaped =
             m.graph.node("Reshape", {relu(head).name, m.graph.integers({1, 2, 2})}, {});
         const Tensor back =
             m.graph.node("Reshape", {reciprocal(m, shaped).name, m.graph.integers({1, 4})},
                          head.shape);
         return concat({back, tail / relu(tail)});
     },
     {kInf, 0.5f, kInf, 4, -kInf, 1, -kInf, 1}},
    // max(0, -0) is -0, as ONNX Runtime and numpy take it, and max(0, x) is +0 for a negative x.
    {"Relu of the zeros of a product by 0 as divisors", kFour, {-2, 3, -0.5f, 0.25f},
     [](M m, X x) { return reciprocal(m, relu(x * 0.f)); },
     {-kInf, kInf, -kInf, kInf}},
    {"negated zeros of Relu as divisors", kFour, {-0.5f, 2, -3, 0.25f},
     [](M m, X x) { return reciprocal(m, m.graph.node("Neg", {relu(x).name}, x.shape)); },
     {-kInf, -0.5f, -kInf, -4}},
    {"negated zeros of Relu to the power of -1", kFour, {-0.5f, 2, -3, 0.25f},
     [](M m, X x) {
         const Tensor negated = m.graph.node("Neg", {relu(x).name}, x.shape);
         return m.graph.node("Pow", {negated.name, m.graph.weights({}, {-1})}, x.shape);
     },
     {-kInf, -0.5f, -kInf, -4}},
    // Exponents given as weights of some dimensions, where OpenCV raises -0 as +0.
    {"negated zeros of Relu to odd powers", kEight, {-0.5f, 2, -3, 0.25f, -1, 4, -2, 0.5f},
     [](M m, X x) {
         const auto power = [&](const Tensor& part, const Ints& dims, float exponent) {
             const Tensor negated = m.graph.node("Neg", {relu(part).name}, part.shape);
             return m.graph.node("Pow", {negated.name, m.graph.weights(dims, {exponent})},
                                 part.shape);
         };
         return concat({power(channels(x, 0, 4), {1}, -1),
                        reciprocal(m, power(channels(x, 4, 4), {1, 1}, 3))});
     },
     {-kInf, -0.5f, -kInf, -4, -kInf, -1 / 64.f, -kInf, -8}},
    {"products of zeros of Relu by one number as divisors", kEight,
     {-0.5f, 2, -3, 0.25f, -1, 4, -2, 0.5f},
     [](M m, X x) {
         return concat({reciprocal(m, relu(channels(x, 0, 4)) * -2.f),
                        reciprocal(m, relu(channels(x, 4, 4)) / -4.f)});
     },
     {-kInf, -0.25f, -kInf, -2, -kInf, -1, -kInf, -8}},
    // OpenCV divides by the reciprocal, infinite here, and merges that factor into the step
    // before, whose shift or bias of 0 it so turns into NaN.
    {"divisions by zero after steps that they could merge into", {1, 2, 2}, {-2, 3, 0.5f, 0.5f},
     [](M m, X x) {
         const Tensor negated = m.graph.node("Neg", {channels(x, 0).name}, channels(x, 0).shape);
         return concat({negated / 0.f, mix(x, {{1, -1}}) / 0.f});
     },
     {kInf, -kInf, -kInf, kNan}},
    // OpenCV takes weights of one element as a number, also beside a result of one element.
    {"products of one element by one number as divisors", Shape::flat(4), {-2, -3, 0.5f, 4},
     [](M m, X x) {
         return concat({reciprocal(m, channels(x, 0) * 0.f),
                        reciprocal(m, relu(channels(x, 1)) / -4.f),
                        reciprocal(m, channels(x, 2) * -0.f),
                        reciprocal(m, channels(x, 3) * 0.5f)});
     },
     {-kInf, -kInf, -kInf, 0.5f}},
    {"products of zeros of Relu by one number per channel as divisors", {2, 2, 2},
     {-1, -1, 2, 2, -3, 0.5f, 4, -2},
     [](M m, X x) {
         const Tensor product =
             m.graph.node("Mul", {relu(x).name, m.graph.weights({2, 1, 1}, {-1, 3})}, x.shape);
         return reciprocal(m, product);
     },
     {-kInf, kInf, -0.5f, 1 / 6.f, -kInf, 2 / 3.f, -0.25f, kInf}},
    {"computed to BOOL", kEight, {0, -0.f, 0.3f, -2, kInf, kNan, 1e-30f, -1e30f},
     [](M m, X x) { return roundTrip(m, x, TensorProto::BOOL); },
     {0, 0, 1, 1, 1, 1, 1, 1}},
    {"casts in one and three dimensions", kFour, {-3.5f, 0, 300, 0.25f},
     [](M m, X x) {
         Graph& g = m.graph;
         const auto roundTripAs = [&](const Ints& dims, int32_t type) {
             const std::string shaped = g.node("Reshape", {x.name, g.integers(dims)}, {}).name;
             const std::string back = m.cast(m.cast(shaped, type), TensorProto::FLOAT);
             return g.node("Reshape", {back, g.integers({1, 1, 1, 4})}, x.shape);
         };
         return roundTripAs({4}, TensorProto::BOOL) * 1000.f +
                roundTripAs({1, 2, 2}, TensorProto::INT8);
     },
     {997, 0, 1044, 1000}},
    // OpenCV merges a Cast into a Mul by a Constant node before it, and the Mul's other readers
    // then lose its product: as weights of Constant nodes, this is refused or wrong by itself.
    {"the fraction that a cast cuts off a product", kFour, {0.4f, -0.625f, 0.3125f, 0.875f},
     [](M m, X x) {
         const Tensor product = x * 4.f;
         return product - roundTrip(m, product, TensorProto::INT16);
     },
     {0.6f, -0.5f, 0.25f, 0.5f}},
    {"computed to FLOAT and DOUBLE", kFour, {-3.145f, 1e-30f, 7, 1e30f},
     [](M m, X x) {
         return Tensor{&m.graph, m.cast(x.name, TensorProto::FLOAT), x.shape} +
                roundTrip(m, x, TensorProto::DOUBLE);
     },
     {-6.29f, 2e-30f, 14, 2e30f}},
    {"computed to FLOAT16", kFour, {}, [](M m, X x) { return roundTrip(m, x, TensorProto::FLOAT16); },
     {}, "Cast node '[^']+' casts a computed value to FLOAT16, which the runtime cannot hold"},
    {"FLOAT16 activation times cast weights", kFour, {},
     [](M m, X x) {
         const std::string w16 = m.cast(m.graph.weights({}, {0.5f}), TensorProto::FLOAT16);
         const std::string x16 = m.cast(x.name, TensorProto::FLOAT16);
         const std::string product = m.graph.node("Mul", {x16, w16}, x.shape).name;
         return Tensor{&m.graph, m.cast(product, TensorProto::FLOAT), x.shape};
     },
     {}, "Cast node '[^']+' casts a computed value to FLOAT16"},
    {"computed to UINT64", kFour, {}, [](M m, X x) { return roundTrip(m, x, TensorProto::UINT64); },
     {}, "Cast node '[^']+' casts a computed value to UINT64, which the runtime lacks"},

    // Casts of weights, which OpenCV by itself rounds where ONNX truncates.
    {"weights to INT64", kFour, {1, 2, 3, 4},
     [](M m, X x) {
         return plusCastWeights(m, x, TensorProto::DOUBLE, {2.7, -2.7, 0.5, -1e10},
                                TensorProto::INT64);
     },
     {3, 0, 3, -1e10f}},
    {"weights to INT32", kFour, {1, 2, 3, 4},
     [](M m, X x) {
         return plusCastWeights(m, x, TensorProto::DOUBLE, {2.7, -2.7, -0.5, 2147483647},
                                TensorProto::INT32);
     },
     {3, 0, 3, 2147483648.f}},
    {"weights to BOOL", kEight, {1, 2, 3, 4, 5, 6, 7, 8},
     [](M m, X x) {
         return plusCastWeights(m, x, TensorProto::DOUBLE,
                                {0.3, 0, -0., -5, std::nan(""), 1e-40, 1e-300, 0}, TensorProto::BOOL);
     },
     {2, 2, 3, 5, 6, 7, 8, 8}},
    {"weights to FLOAT16", kEight, {0, 0, 0, 0, 0, 0, 0, 0},
     [](M m, X x) {
         return plusCastWeights(m, x, TensorProto::DOUBLE,
                                {0.3, 65519, 65520, 1e-8, 3e-8, 1. / 3, 2049, 2051},
                                TensorProto::FLOAT16);
     },
     {0.300048828125f, 65504, kInf, 0, 5.9604645e-08f, 0.333251953125f, 2048, 2052}},
    {"whole weights to INT8", kFour, {0, 0, 0, 0},
     [](M m, X x) {
         return plusCastWeights(m, x, TensorProto::INT64, {300, -129, 200, -128},
                                TensorProto::INT8);
     },
     {44, 127, -56, -128}},
    {"UINT8 number to FLOAT", kFour, {1, 2, 3, 4},
     [](M m, X x) {
         const std::string three = m.cast(m.typed(TensorProto::UINT8, {}, {3}), TensorProto::FLOAT);
         return m.graph.node("Add", {x.name, three}, x.shape);
     },
     {4, 5, 6, 7}},
    {"UINT8 weights to FLOAT", kFour, {1, 2, 3, 4},
     [](M m, X x) {
         return plusCastWeights(m, x, TensorProto::UINT8, {3, 0, 128, 255}, TensorProto::FLOAT);
     },
     {4, 2, 131, 259}},
    {"UINT32 weights to FLOAT", Shape::flat(4), {1, 2, 3, 4},
     [](M m, X x) {
         return plusCastWeights(m, x, TensorProto::UINT32, {4294967295, 0, 7, 100},
                                TensorProto::FLOAT);
     },
     {4294967296.f, 2, 10, 104}},
    {"UINT64 weights to FLOAT", Shape::flat(4), {1, 2, 3, 4},
     [](M m, X x) {
         return plusCastWeights(m, x, TensorProto::UINT64, {0x1.8p63, 0, 7, 100},
                                TensorProto::FLOAT);
     },
     {0x1.8p63f, 2, 10, 104}},
    {"DOUBLE weights to FLOAT", kFour, {1, 2, 3, 4},
     [](M m, X x) {
         return plusCastWeights(m, x, TensorProto::DOUBLE, {1 + 0x1p-30, 0.1, -1e300, 1e-300},
                                TensorProto::FLOAT);
     },
     {2, 2.1f, -kInf, 4}},
    {"NaN weights to INT32", kFour, {},
     [](M m, X x) {
         return plusCastWeights(m, x, TensorProto::DOUBLE, {1, std::nan(""), 1, 1},
                                TensorProto::INT32);
     },
     {}, "Cast node '[^']+' casts nan to INT32, for which ONNX defines no value"},

    // Weights of other types beside computed values, which OpenCV by itself refuses or moves.
    {"UINT8 weights", kFour, {1, 2, 3, 4},
     [](M m, X x) { return inType(m, x, "Add", TensorProto::UINT8, {3, 200, 0, 50}); },
     {4, 202, 3, 54}, {}, 14},
    {"INT8 weights", kFour, {1, 2, 3, 4},
     [](M m, X x) { return inType(m, x, "Mul", TensorProto::INT8, {-3, 20, 0, -30}); },
     {-3, 40, 0, -120}, {}, 14},
    {"INT16 weights", kFour, {1, 2, 3, 4},
     [](M m, X x) { return inType(m, x, "Mul", TensorProto::INT16, {-300, 1000, 0, 7}); },
     {-300, 2000, 0, 28}, {}, 14},
    {"UINT16 weights", kFour, {1, 2, 3, 4},
     [](M m, X x) { return inType(m, x, "Add", TensorProto::UINT16, {60000, 1, 0, 7}); },
     {60001, 3, 3, 11}, {}, 14},
    {"INT32 weights", kFour, {1.5f, -2.5f, 4, 7},
     [](M m, X x) { return inType(m, x, "Mul", TensorProto::INT32, {3}); },
     {3, -6, 12, 21}},
    {"DOUBLE weights", kFour, {1, 2, 3, 4},
     [](M m, X x) { return inType(m, x, "Mul", TensorProto::DOUBLE, {0.5, 1 + 0x1p-30, -0.1, 2}); },
     {0.5f, 2, -0.3f, 8}},
    {"division of whole numbers", kFour, {7, -7, 9.5f, 1},
     [](M m, X x) { return inType(m, x, "Div", TensorProto::INT32, {2, 2, -4, 3}); },
     {3, -3, -2, 0}},
    {"division of computed whole numbers", Shape::flat(4), {7, -7, 2, -3},
     [](M m, X x) {
         const std::string wholes = m.cast(x.name, TensorProto::INT64);
         const std::string divisors =
             m.graph.node("Concat", {m.cast(channels(x, 2, 2).name, TensorProto::INT64),
                                     m.cast(channels(x, 2, 2).name, TensorProto::INT64)},
                          {}, {{"axis", 1}})
                 .name;
         const std::string quotient = m.graph.node("Div", {wholes, divisors}, {}).name;
         return Tensor{&m.graph, m.cast(quotient, TensorProto::FLOAT), x.shape};
     },
     {3, 2, 1, 1}},
    {"mean of computed whole numbers", kFour, {-7, -7, 2, 3.5f},
     [](M m, X x) {
         const std::string wholes = m.cast(x.name, TensorProto::INT32);
         const Tensor mean =
             m.graph.node("ReduceMean", {wholes}, {}, {{"axes", Ints{3}}, {"keepdims", 1}});
         return Tensor{&m.graph, m.cast(mean.name, TensorProto::FLOAT), {1, 1, 1}};
     },
     {-2}},
    // OpenCV adds the elements of a reduction one by one into a float: over these 2048 it gives
    // 614.3873, 209 steps of float32 below the sum.
    {"sum of many elements", {32, 64, 1}, Values(2048, 0.3f),
     [](M m, X x) {
         return m.graph.node("ReduceSum", {x.name, m.graph.integers({2, 3})}, {1, 1, 1});
     },
     {614.4f}},
    {"mean of many elements", {32, 64, 1}, Values(2048, 0.3f),
     [](M m, X x) {
         return m.graph.node("ReduceMean", {x.name}, {1, 1, 1}, {{"axes", Ints{2, 3}}});
     },
     {0.3f}},
    {"power of computed whole numbers", kFour, {2, 9, 10.5f, 1},
     [](M m, X x) {
         const std::string wholes = m.cast(x.name, TensorProto::INT64);
         const Tensor root = m.graph.node("Pow", {wholes, m.graph.weights({}, {0.5f})}, x.shape);
         const Tensor inverse =
             m.graph.node("Pow", {wholes, m.graph.weights({}, {-1})}, x.shape);
         const Tensor both = m.graph.node("Add", {root.name, inverse.name}, x.shape);
         return Tensor{&m.graph, m.cast(both.name, TensorProto::FLOAT), x.shape};
     },
     {1, 3, 3, 2}},
    {"linear resize of computed whole numbers", kFour, {1, 2, 3, 4},
     [](M m, X x) {
         const Tensor wholes{&m.graph, m.cast(x.name, TensorProto::INT64), x.shape};
         const Tensor resized = resize(m, wholes, {1, 8, 1}, {{"mode", "linear"}});
         return Tensor{&m.graph, m.cast(resized.name, TensorProto::FLOAT), resized.shape};
     },
     {}, "Resize node '[^']+' interpolates numbers of type INT64, whose results ONNX makes whole"},
    {"BOOL weights", Shape::flat(2), {0, 2.5f},
     [](M m, X x) {
         const std::string flags = m.cast(x.name, TensorProto::BOOL);
         const std::string joined =
             m.graph
                 .node("Concat", {flags, m.typed(TensorProto::BOOL, {1, 2}, {1, 0})}, {},
                       {{"axis", 1}})
                 .name;
         return Tensor{&m.graph, m.cast(joined, TensorProto::FLOAT), Shape::flat(4)};
     },
     {0, 1, 1, 0}},
    {"INT64 weights as a shape and as numbers", kFour, {1, 2, 3, 4},
     [](M m, X x) {
         const std::string dims = m.typed(TensorProto::INT64, {4}, {1, 1, 1, 4});
         const Tensor same = m.graph.node("Reshape", {x.name, dims}, x.shape);
         const Tensor product =
             m.graph.node("Mul", {m.cast(same.name, TensorProto::INT64), dims}, x.shape);
         return Tensor{&m.graph, m.cast(product.name, TensorProto::FLOAT), x.shape};
     },
     {1, 2, 3, 16}},
    {"dropout for inference", kFour, {1, 2, 3, 4},
     [](M m, X x) {
         return m.graph.node("Dropout",
                             {x.name, m.graph.weights({}, {0.5f}),
                              m.typed(TensorProto::BOOL, {}, {0})},
                             x.shape);
     },
     {1, 2, 3, 4}},
    {"dropout in training", kFour, {},
     [](M m, X x) {
         return m.graph.node("Dropout",
                             {x.name, m.graph.weights({}, {0.5f}),
                              m.typed(TensorProto::BOOL, {}, {1})},
                             x.shape);
     },
     {}, "Dropout node '[^']+' is in training mode"},

    // PRelu, whose first slopes OpenCV by itself takes for the channels, whatever their shape.
    {"slopes per column", {2, 2, 2}, kMostlyNegative,
     [](M m, X x) { return prelu(m, x, {2}, {0.1f, 0.2f}); },
     {-0.1f, -0.2f, -0.6f, -0.8f, -0.5f, -0.6f, -1.4f, 8}},
    {"slopes per column, of three dimensions", {2, 2, 2}, kMostlyNegative,
     [](M m, X x) { return prelu(m, x, {1, 1, 2}, {0.1f, 0.2f}); },
     {-0.1f, -0.2f, -0.6f, -0.8f, -0.5f, -0.6f, -1.4f, 8}},
    {"slopes per row", {2, 2, 2}, kMostlyNegative,
     [](M m, X x) { return prelu(m, x, {1, 2, 1}, {0.1f, 0.2f}); },
     {-0.1f, -0.2f, -0.3f, -0.4f, -1, -1.2f, -1.4f, 8}},
    {"slopes per element", {2, 2, 2}, kMostlyNegative,
     [](M m, X x) {
         return prelu(m, x, {2, 2, 2}, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f});
     },
     {-0.1f, -1, -0.6f, -2.4f, -1.5f, -4.2f, -2.8f, 8}},
    {"slopes per channel", {2, 2, 2}, kMostlyNegative,
     [](M m, X x) { return prelu(m, x, {2, 1, 1}, {0.1f, 0.2f}); },
     {-0.1f, -0.4f, -0.3f, -0.8f, -0.5f, -1.2f, -0.7f, 8}},
    {"one slope", {2, 2, 2}, kMostlyNegative,
     [](M m, X x) { return prelu(m, x, {1}, {0.1f}); },
     {-0.1f, -0.2f, -0.3f, -0.4f, -0.5f, -0.6f, -0.7f, 8}},
    // Slopes that the file lays out from weights, which OpenCV then takes for the channels.
    {"slopes unsqueezed from weights", {2, 2, 2}, kMostlyNegative,
     [](M m, X x) {
         Graph& g = m.graph;
         return preluBy(
             m, x, g.node("Unsqueeze", {g.weights({2}, {0.1f, 0.2f}), g.integers({0})}, {}));
     },
     {-0.1f, -0.2f, -0.6f, -0.8f, -0.5f, -0.6f, -1.4f, 8}},
    {"slopes gathered from weights", {2, 2, 2}, kMostlyNegative,
     [](M m, X x) {
         Graph& g = m.graph;
         const std::string indices = m.typed(TensorProto::INT64, {1, 2}, {1, 0});
         return preluBy(m, x,
                        g.node("Gather", {g.weights({2}, {0.2f, 0.1f}), indices}, {},
                               {{"axis", 0}}));
     },
     {-0.1f, -0.2f, -0.6f, -0.8f, -0.5f, -0.6f, -1.4f, 8}},
    {"slopes transposed from weights", {2, 2, 2}, kMostlyNegative,
     [](M m, X x) {
         Graph& g = m.graph;
         return preluBy(m, x, g.node("Transpose", {g.weights({2, 1}, {0.1f, 0.2f})}, {}));
     },
     {-0.1f, -0.2f, -0.6f, -0.8f, -0.5f, -0.6f, -1.4f, 8}},
    {"slopes reshaped from weights", {2, 2, 2}, kMostlyNegative,
     [](M m, X x) {
         Graph& g = m.graph;
         return preluBy(
             m, x, g.node("Reshape", {g.weights({2}, {0.1f, 0.2f}), g.integers({1, 2, 1})}, {}));
     },
     {-0.1f, -0.2f, -0.3f, -0.4f, -1, -1.2f, -1.4f, 8}},
    {"slopes sliced from weights", {2, 2, 2}, kMostlyNegative,
     [](M m, X x) {
         Graph& g = m.graph;
         return preluBy(m, x,
                        g.node("Slice",
                               {g.weights({2, 3}, {9, 0.1f, 0.2f, 9, 9, 9}), g.integers({0, 1}),
                                g.integers({1, 3}), g.integers({0, 1})},
                               {}));
     },
     {-0.1f, -0.2f, -0.6f, -0.8f, -0.5f, -0.6f, -1.4f, 8}},

    {"slopes joined from weights", {2, 2, 2}, kMostlyNegative,
     [](M m, X x) {
         Graph& g = m.graph;
         return preluBy(m, x,
                        g.node("Concat", {g.weights({1}, {0.1f}), g.weights({1}, {0.2f})}, {},
                               {{"axis", 0}}));
     },
     {-0.1f, -0.2f, -0.6f, -0.8f, -0.5f, -0.6f, -1.4f, 8}},
    {"slopes joined from weights along their second axis", {2, 2, 2}, kMostlyNegative,
     [](M m, X x) {
         Graph& g = m.graph;
         return preluBy(m, x,
                        g.node("Concat",
                               {g.weights({2, 1}, {0.1f, 0.3f}), g.weights({2, 1}, {0.2f, 0.4f})},
                               {}, {{"axis", 1}}));
     },
     {-0.1f, -0.2f, -0.6f, -0.8f, -1.5f, -1.8f, -2.8f, 8}},

    {"slopes per channel of a flat sum", Shape::flat(4), {-1, 2, -3, 4},
     [](M m, X x) {
         return prelu(m, m.graph.node("Sum", {x.name, x.name}, x.shape), {4}, {0.1f, 0.2f, 0.3f, 0.4f});
     },
     {-0.2f, 4, -1.8f, 8}},
    {"slopes per channel of a flat minimum", Shape::flat(4), {-1, 2, -3, 4},
     [](M m, X x) {
         return prelu(m, m.graph.node("Min", {x.name, x.name}, x.shape), {4}, {0.1f, 0.2f, 0.3f, 0.4f});
     },
     {-0.1f, 2, -0.9f, 4}},

    {"normalisation of a flat sum", Shape::flat(2), {1, -2},
     [](M m, X x) {
         Graph& g = m.graph;
         return g.node("BatchNormalization",
                       {g.node("Sum", {x.name, x.name}, x.shape).name, g.weights({2}, {2, 0.5f}),
                        g.weights({2}, {1, -1}), g.weights({2}, {0.5f, -2}),
                        g.weights({2}, {4, 0.25f})},
                       x.shape, {{"epsilon", 0.f}});
     },
     {2.5f, -3}},

    {"normalisation of three axes, sized from part of a shape", {2, 1, 1}, {1, -2},
     [](M m, X x) {
         Graph& g = m.graph;
         const Tensor dims = g.node("Shape", {x.name}, {}, {{"start", -3}});
         const Tensor column = g.node("Reshape", {x.name, dims.name}, {});
         const Tensor norm = g.node("BatchNormalization",
                                    {column.name, g.weights({2}, {2, 0.5f}),
                                     g.weights({2}, {1, -1}), g.weights({2}, {0.5f, -2}),
                                     g.weights({2}, {4, 1})},
                                    {}, {{"epsilon", 0.f}});
         return g.node("Reshape", {norm.name, g.integers({1, 1, 2, 1})}, x.shape);
     },
     {1.5f, -1}, {}, 15},

    // InstanceNormalization, which OpenCV by itself gets wrong after the first item.
    {"normalisation of a batch", {1, 3, 4}, kPlanes,
     [](M m, X x) { return normaliseBatch(m, x, {{"epsilon", 1e-5f}}); }, kNormalisedPlanes},
    {"normalisation of a batch, with the default epsilon", {1, 3, 4}, kPlanes,
     [](M m, X x) { return normaliseBatch(m, x, {}); }, kNormalisedPlanes},
    {"normalisation of a batch, with reshaped scales and shifts", {1, 3, 4}, kPlanes,
     [](M m, X x) { return normaliseBatch(m, x, {{"epsilon", 1e-5f}}, true); }, kNormalisedPlanes},
    // Its scales, which OpenCV by itself divides by sqrt(1 + 1e-5).
    {"normalisation with large scales", {1, 3, 4}, kPlanes,
     [](M m, X x) { return normaliseWithLargeScales(m, x, false); }, kLargelyScaledPlanes},
    {"normalisation with large reshaped scales", {1, 3, 4}, kPlanes,
     [](M m, X x) { return normaliseWithLargeScales(m, x, true); }, kLargelyScaledPlanes},
    // Over one pixel, where x - mean is NaN for NaN and the infinities, and OpenCV by itself gives
    // the shift.
    {"normalisation over one pixel", {1, 1, 4}, {kNan, kInf, -kInf, 2},
     [](M m, X x) {
         Graph& g = m.graph;
         return g.node("InstanceNormalization",
                       {x.name, g.weights({4}, {1.5f, -2, 1, 3}), g.weights({4}, {0.25f, 1, -1, 0.5f})},
                       x.shape, {{"epsilon", 1e-5f}});
     },
     {kNan, kNan, kNan, 0.5f}},

    // Scales per channel after a grouped transposed convolution, which OpenCV by itself merges
    // into the weights of the wrong channels.
    {"grouped transposed convolution, then batch normalisation", {1, 1, 4}, kChannels,
     [](M m, X x) {
         Graph& g = m.graph;
         return g.node("BatchNormalization",
                       {transposedInGroups(m, x).name, g.weights({4}, {2, 1, 0.5f, 4}),
                        g.weights({4}, {1, -1, 0, 0.5f}), g.weights({4}, {0, 1, 2, 0.5f}),
                        g.weights({4}, {1, 4, 0.25f, 1})},
                       x.shape, {{"epsilon", 0.f}});
     },
     {7, -1, 0.5f, 8.5f}},
    {"grouped transposed convolution, then a scale per channel", {1, 1, 4}, kChannels,
     [](M m, X x) {
         return m.graph.node("Mul",
                             {transposedInGroups(m, x).name,
                              m.graph.weights({4, 1, 1}, {2, -1, 0.5f, 3})},
                             x.shape);
     },
     {6, -1, 1.25f, 7.5f}},

    // A power and the scaling or shift after it, which OpenCV by itself raises together.
    {"square, negated", kFour, {-1, 2, -3, 0.5f},
     [](M m, X x) { return m.graph.node("Neg", {square(m, x).name}, x.shape); },
     {-1, -4, -9, -0.25f}},
    {"square, doubled", kFour, {-1, 2, -3, 0.5f}, [](M m, X x) { return square(m, x) * 2.f; },
     {2, 8, 18, 0.5f}},
    {"square, plus one", kFour, {-1, 2, -3, 0.5f}, [](M m, X x) { return square(m, x) + 1.f; },
     {2, 5, 10, 1.25f}},

    // Padding by auto_pad, which OpenCV by itself leaves out of an average's count.
    {"average counting the padding after", {3, 2, 1}, {1, 2, 3, 4, 5, 6},
     [](M m, X x) { return averageWithSamePads(m, x, "SAME_UPPER"); }, {2, 3, 4, 5, 2.5f, 3}},
    {"average counting the padding before", {3, 2, 1}, {1, 2, 3, 4, 5, 6},
     [](M m, X x) { return averageWithSamePads(m, x, "SAME_LOWER"); }, {0.5f, 1, 2, 3, 4, 5}},

    // Windows over one axis, which OpenCV by itself pads alike on both sides.
    {"convolution over one axis, padded before", {1, 5, 1}, {1, 2, 3, 4, 5},
     [](M m, X x) { return overOneAxis(m, x, "Conv", {{"pads", Ints{1, 0}}}); },
     {10, 21, 32, 43, 54}},
    {"convolution over one axis, padded after", {1, 5, 1}, {1, 2, 3, 4, 5},
     [](M m, X x) { return overOneAxis(m, x, "Conv", {{"pads", Ints{0, 1}}}); },
     {21, 32, 43, 54, 5}},
    {"maximum over one axis, padded by auto_pad", {1, 5, 1}, {1, 2, 3, 4, 5},
     [](M m, X x) {
         return overOneAxis(m, x, "MaxPool",
                            {{"kernel_shape", Ints{2}}, {"auto_pad", "SAME_UPPER"}});
     },
     {2, 3, 4, 5, 5}},

    // Softmax, which OpenCV by itself takes along one axis, counted in a layout of its own.
    {"softmax before opset 13, over the axes from one counted from the end", {2, 3, 1}, kLogits,
     [](M m, X x) { return m.graph.node("Softmax", {x.name}, x.shape, {{"axis", -2}}); },
     {0.0341691f, 0.0017012f, 0.2524771f, 0.0207246f, 0.6863039f, 0.0046243f}, {}, 11},
    {"log-softmax before opset 13, over the axes from one", {2, 3, 1}, kLogits,
     [](M m, X x) { return m.graph.node("LogSoftmax", {x.name}, x.shape, {{"axis", 2}}); },
     {-3.3764348f, -6.3764348f, -1.3764348f, -3.8764348f, -0.3764348f, -5.3764348f}, {}, 12},
    // Before opset 10, shape inference leaves free the shape of a Slice whose bounds count from
    // the end or reach past the axis, or whose axes are out of order, and the axes that a softmax
    // joins are then unknown.
    {"softmax before opset 13 after a slice counted from the end", {2, 3, 1}, kLogits,
     [](M m, X x) {
         const Tensor cut = m.graph.node(
             "Slice", {x.name}, {},
             {{"starts", Ints{-2}}, {"ends", Ints{1000}}, {"axes", Ints{-1}}});
         return m.graph.node("Softmax", {cut.name}, {2, 2, 1}, {{"axis", 2}});
     },
     {0.0017999847f, 0.26714143f, 0.7261657f, 0.0048928661f}, {}, 9},
    {"log-softmax before opset 13 after a slice of axes out of order", {2, 3, 1}, kLogits,
     [](M m, X x) {
         const Tensor cut = m.graph.node(
             "Slice", {x.name}, {},
             {{"starts", Ints{1, -1000}}, {"ends", Ints{1000, 2}}, {"axes", Ints{3, 2}}});
         return m.graph.node("LogSoftmax", {cut.name}, {2, 2, 1}, {{"axis", 0}});
     },
     {-6.319977f, -1.319977f, -0.31997704f, -5.319977f}, {}, 7},
    // Behind a shape that is unknown at load, the axes that a softmax joins are unknown too; the
    // last axis alone is one axis whatever the rank.
    {"softmax before opset 13 of a shape unknown at load", {2, 3, 1}, kLogits,
     [](M m, X x) {
         return m.graph.node("LogSoftmax", {ofUnknownShape(m, x).name}, x.shape, {{"axis", 1}});
     },
     {}, "LogSoftmax node '[^']+' normalises together the axes from 1 on of a value of 4 axes "
         "whose shape is unknown at load", 11},
    {"softmax before opset 13 over the last axis of a shape unknown at load", {2, 3, 1}, kLogits,
     [](M m, X x) {
         return m.graph.node("LogSoftmax", {ofUnknownShape(m, x).name}, x.shape, {{"axis", -1}});
     },
     {-2.1328452f, -5.1328452f, -0.1328452f, -3.5362696f, -0.0362696f, -5.0362696f}, {}, 11},
    {"softmax of a list", kFour, {1, 2, 3, 4},
     [](M m, X x) {
         Graph& g = m.graph;
         const Tensor list = g.node("Reshape", {x.name, g.integers({4})}, {});
         const Tensor normalised = g.node("Softmax", {list.name}, {}, {{"axis", -1}});
         return g.node("Reshape", {normalised.name, g.integers({1, 1, 1, 4})}, x.shape);
     },
     {0.0320586f, 0.0871443f, 0.2368828f, 0.6439143f}},
    // OpenCV by itself takes the logarithm of a softmax that is 0 far below the largest logit.
    {"log-softmax of widely spread logits", Shape::flat(6), {0, 50, 100, 143.5f, -300, 10},
     [](M m, X x) { return m.graph.node("LogSoftmax", {x.name}, x.shape, {{"axis", 1}}); },
     {-143.5f, -93.5f, -43.5f, 0, -443.5f, -133.5f}},
    // OpenCV's softmax is 0 from about 80 below the largest logit on, and its logarithm -inf.
    {"logarithm of a softmax of widely spread logits", Shape::flat(6), {0, 50, -30, -35, 10, -36},
     [](M m, X x) {
         const Tensor softmax = m.graph.node("Softmax", {x.name}, x.shape, {{"axis", 1}});
         return logOf(m, softmax);
     },
     {-50, 0, -80, -85, -40, -86}},
    // OpenCV by itself computes log(1 + exp(x)), which is infinite from x = 89 on.
    {"softplus of large values, infinities and NaN", kEight, {-kInf, -20, -1, 0, 1.5f, 100, kInf, kNan},
     [](M m, X x) { return m.graph.node("Softplus", {x.name}, x.shape); },
     {0, 2.0611537e-09f, 0.31326166f, 0.6931472f, 1.7014132f, 100, kInf, kNan}},
    // Far below 0 it is about exp(x), which a logarithm, a division or a cast to BOOL tells from 0.
    {"logarithm of the softplus of very negative values", kEight,
     {-20, -50, -80, 1, 100, -kInf, kInf, kNan},
     [](M m, X x) {
         return m.graph.node("Log", {m.graph.node("Softplus", {x.name}, x.shape).name}, x.shape);
     },
     {-20, -50, -80, 0.27251388f, 4.6051702f, -kInf, kInf, kNan}},

    // NaN and -inf, here from logarithms of -1 and 0, which OpenCV's comparisons pass over.
    {"clip of NaN and -inf", kFour, {-1, 0, 1, 7.389056f},
     [](M m, X x) {
         Graph& g = m.graph;
         return g.node("Clip", {logOf(m, x).name, g.weights({}, {-1}), g.weights({}, {1})},
                       x.shape);
     },
     {kNan, -1, 0, 1}},
    // OpenCV takes a Mul by a HardSigmoid of the factors 1/6 and 1/2 for the HardSwish of the
    // HardSigmoid's input, whatever the Mul's other operand, and the HardSigmoid's other readers
    // then lose it.
    {"a number times a hard sigmoid of a hard swish's factors", kFour, kChannels,
     [](M m, X x) {
         return m.graph.node("Mul", {m.graph.weights({}, {0.5f}), hardSigmoid(x, 1.f / 6).name},
                             x.shape);
     },
     {1 / 3.f, 1 / 12.f, 0.5f, 7 / 24.f}},
    {"a hard swish, and its hard sigmoid besides", kFour, kChannels,
     [](M m, X x) {
         const Tensor half = hardSigmoid(x, 1.f / 6);
         return m.graph.node("Mul", {x.name, half.name}, x.shape) + half;
     },
     {4 / 3.f, -1 / 6.f, 4, 0.875f}},
    {"hard sigmoid of NaN and -inf", kFour, {-1, 0, 1, 7.389056f},
     [](M m, X x) { return m.graph.node("HardSigmoid", {logOf(m, x).name}, x.shape); },
     {kNan, 0, 0.5f, 0.9f}},
    // A value plus a positive constant may still be negative, or 0.
    {"hard sigmoid of the logarithm of a value plus a constant", kFour, {-3, 0, 1, -1.0886f},
     [](M m, X x) {
         Graph& g = m.graph;
         const Tensor guarded = g.node("Add", {x.name, g.weights({}, {1.0886f})}, x.shape);
         return g.node("HardSigmoid", {logOf(m, guarded).name}, x.shape);
     },
     {kNan, 0.5169785f, 0.6472988f, 0}},
    {"relu of NaN and -inf", kFour, {-1, 0, 1, 7.389056f},
     [](M m, X x) { return m.graph.node("Relu", {logOf(m, x).name}, x.shape); },
     {kNan, 0, 0, 2}},
    {"larger of a number and NaN", kEight, {-1, 0, 1, 7.389056f, -2, 3, 0.5f, 4},
     [](M m, X x) { return m.graph.node("Max", {x.name, logOf(m, x).name}, x.shape); },
     {kNan, 0, 1, 7.389056f, kNan, 3, 0.5f, 4}},
    {"max pooling of NaN and -inf", kFour, {-1, 0, 1, 7.389056f},
     [](M m, X x) {
         return m.graph.node("MaxPool", {logOf(m, x).name}, {1, 3, 1},
                             {{"kernel_shape", Ints{1, 2}}});
     },
     {kNan, 0, 2}},
    // OpenCV starts a maximum at the lowest float, which a window of -inf leaves.
    {"max pooling of windows of -inf", kFour, {0, 0, 1, 0},
     [](M m, X x) {
         return m.graph.node("MaxPool", {logOf(m, x).name}, {1, 3, 1},
                             {{"kernel_shape", Ints{1, 2}}});
     },
     {-kInf, 0, 0}},
    {"largest of a row of -inf", {2, 2, 1}, {0, 0, 0, 1},
     [](M m, X x) {
         return m.graph.node("ReduceMax", {logOf(m, x).name}, {2, 1, 1}, {{"axes", Ints{3}}});
     },
     {-kInf, 0}},
    // A dilated transposed convolution is computed with zero taps between the kernel's, and
    // 0 x NaN is NaN.
    {"dilated transposed convolution of NaN", kFour, {-1, 0, 1, 7.389056f},
     [](M m, X x) {
         return m.graph.node("ConvTranspose", {logOf(m, x).name, m.graph.weights({1, 1, 1, 2}, {1, 2})},
                             {1, 6, 1}, {{"dilations", Ints{1, 2}}});
     },
     {}, "'dilations' of ConvTranspose node '[^']+' is \\[1,2\\], and its input may hold NaN"},
    {"softmax of rows, one of them with NaN", {2, 8, 1},
     {-1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 7.389056f},
     [](M m, X x) { return m.graph.node("Softmax", {logOf(m, x).name}, x.shape, {{"axis", 3}}); },
     {kNan, kNan, kNan, kNan, kNan, kNan, kNan, kNan, 0.06949726f, 0.06949726f, 0.06949726f,
      0.06949726f, 0.06949726f, 0.06949726f, 0.06949726f, 0.51351916f}},
    // OpenCV repeats the NaN of a row along the last of three axes, or along the first of two,
    // only by way of four axes.
    {"softmax of rows of three axes, one of them with NaN", {2, 10, 1},
     {1, -1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1},
     [](M m, X x) {
         Graph& g = m.graph;
         const Tensor rows = g.node("Reshape", {logOf(m, x).name, g.integers({2, 1, 10})}, {});
         const Tensor softmax = g.node("Softmax", {rows.name}, {});
         return g.node("Reshape", {softmax.name, g.integers({1, 1, 2, 10})}, x.shape);
     },
     {kNan, kNan, kNan, kNan, kNan, kNan, kNan, kNan, kNan, kNan, 0, 1 / 9.F, 1 / 9.F, 1 / 9.F,
      1 / 9.F, 1 / 9.F, 1 / 9.F, 1 / 9.F, 1 / 9.F, 1 / 9.F}},
    {"softmax of columns, one of them with NaN", kFour, {-1, 1, 0, 1},
     [](M m, X x) {
         Graph& g = m.graph;
         const Tensor columns = g.node("Reshape", {logOf(m, x).name, g.integers({2, 2})}, {});
         const Tensor softmax = g.node("Softmax", {columns.name}, {}, {{"axis", 0}});
         return g.node("Reshape", {softmax.name, g.integers({1, 1, 1, 4})}, x.shape);
     },
     {kNan, 0.5f, kNan, 0.5f}},

    // ceil_mode beside auto_pad VALID, and beside uneven pads, which OpenCV sized otherwise.
    {"maximum over windows rounded up, unpadded", {1, 5, 1}, {1, 2, 3, 4, 5},
     [](M m, X x) {
         return m.graph.node("MaxPool", {x.name}, {1, 3, 1},
                             {{"kernel_shape", Ints{1, 2}},
                              {"strides", Ints{1, 2}},
                              {"auto_pad", "VALID"},
                              {"ceil_mode", 1}});
     },
     {2, 4, 5}, {}, 12},
    {"average over windows rounded up, padded unevenly", {1, 5, 1}, {1, 2, 3, 4, 5},
     [](M m, X x) {
         return m.graph.node("AveragePool", {x.name}, {1, 4, 1},
                             {{"kernel_shape", Ints{1, 3}},
                              {"strides", Ints{1, 2}},
                              {"pads", Ints{0, 2, 0, 1}},
                              {"ceil_mode", 1}});
     },
     {1, 2, 4, 5}, {}, 12},
    // OpenCV's depthwise 3x3 convolution read outside a padded input of one row, 20 wide.
    {"depthwise convolution of one row", {1, 20, 2},
     {0,    2,    0.1f, 2.1f, 0.2f, 2.2f, 0.3f, 2.3f, 0.4f, 2.4f, 0.5f, 2.5f, 0.6f, 2.6f,
      0.7f, 2.7f, 0.8f, 2.8f, 0.9f, 2.9f, 1,    3,    1.1f, 3.1f, 1.2f, 3.2f, 1.3f, 3.3f,
      1.4f, 3.4f, 1.5f, 3.5f, 1.6f, 3.6f, 1.7f, 3.7f, 1.8f, 3.8f, 1.9f, 3.9f},
     [](M m, X x) {
         // Only the middle row of the kernel meets the row; the others meet the padding.
         const std::string kernel = m.graph.weights(
             {2, 1, 3, 3}, {5, 5, 5, 1, 2, 3, 5, 5, 5, 5, 5, 5, 1, 2, 3, 5, 5, 5});
         return m.graph.node("Conv", {x.name, kernel}, x.shape,
                             {{"group", 2}, {"kernel_shape", Ints{3, 3}}, {"pads", Ints{1, 1, 1, 1}}});
     },
     {0.3f, 10.3f, 0.8f, 12.8f, 1.4f, 13.4f, 2,    14,    2.6f, 14.6f, 3.2f, 15.2f, 3.8f, 15.8f,
      4.4f, 16.4f, 5,    17,    5.6f, 17.6f, 6.2f, 18.2f, 6.8f, 18.8f, 7.4f, 19.4f, 8,    20,
      8.6f, 20.6f, 9.2f, 21.2f, 9.8f, 21.8f, 10.4f, 22.4f, 11,   23,    5.6f, 11.6f}},
    // OpenCV's importer crashed on a product by an Elu that it merged into a division before.
    {"square of an exponential linear unit of a quotient", Shape::flat(4), {1, -2, 3, 0.5f},
     [](M m, X x) {
         Graph& g = m.graph;
         const Tensor quotient = g.node("Div", {x.name, g.weights({1}, {0.5f})}, x.shape);
         const Tensor elu = g.node("Elu", {quotient.name}, x.shape);
         return g.node("Mul", {elu.name, elu.name}, x.shape);
     },
     {4, 0.9637031f, 36, 1}},
    {"weights times an exponential linear unit of a quotient", Shape::flat(4), {1, -2, 3, 0.5f},
     [](M m, X x) {
         Graph& g = m.graph;
         const Tensor quotient = g.node("Div", {x.name, g.weights({1}, {0.5f})}, x.shape);
         const Tensor elu = g.node("Elu", {quotient.name}, x.shape);
         return g.node("Mul", {g.weights({4}, {0.5f, -1, 2, 3}), elu.name}, x.shape);
     },
     {1, 0.98168436f, 12, 3}},
    // OpenCV divided by zero on a window wider than its input.
    {"average over a window taller than its input", {1, 1, 1}, {2},
     [](M m, X x) {
         return m.graph.node("AveragePool", {x.name}, {1, 1, 1},
                             {{"kernel_shape", Ints{3, 1}}, {"strides", Ints{3, 3}}, {"ceil_mode", 1}});
     },
     {}, "the window of AveragePool node '[^']+' spans 3 pixels along axis 2, more than the 1"},

    // A shape worked out by a Slice of opsets before 10, whose bounds are attributes.
    {"softmax of a list reshaped by a slice of its shape", kFour, {1, 2, 3, 4},
     [](M m, X x) {
         Graph& g = m.graph;
         const Tensor dims = g.node("Shape", {x.name}, {});
         const Tensor kept = g.node("Slice", {dims.name}, {},
                                    {{"starts", Ints{0}}, {"ends", Ints{2}}, {"axes", Ints{0}}});
         const Tensor shape = g.node("Concat", {kept.name, g.integers({-1})}, {}, {{"axis", 0}});
         const Tensor list = g.node("Reshape", {x.name, shape.name}, {});
         const Tensor soft = g.node("Softmax", {list.name}, {}, {{"axis", 0}});
         return g.node("Reshape", {soft.name, g.integers({1, 1, 1, 4})}, x.shape);
     },
     {0.0320586f, 0.0871443f, 0.2368828f, 0.6439143f}, {}, 7},
    // The runtime keeps the channels as they come, also where a reduction hides it.
    {"nearest resize of the channels", {1, 2, 2}, {1, 2, 3, 4},
     [](M m, X x) {
         Graph& g = m.graph;
         const Tensor more = g.node("Resize", {x.name, "", "", g.integers({1, 4, 1, 2})}, {1, 2, 4});
         return g.node("ReduceSum", {more.name, g.integers({1})}, {1, 2, 1});
     },
     {}, "Resize node '[^']+' resizes axis 1 from 2 to 4; the runtime resizes only the axes "
         "behind the channels"},
    // ONNX takes channel 0 for channel 1 of 2 at a scale of 1.25, which keeps their number.
    {"nearest resize by a scale of the channels that keeps their number", {1, 2, 2}, {1, 2, 3, 4},
     [](M m, X x) {
         return m.graph.node("Resize", {x.name, m.graph.weights({4}, {1, 1.25f, 1, 1})},
                             {1, 2, 2});
     },
     {}, "Resize node '[^']+' scales axis 1 by 1.25; the runtime resizes only the axes behind "
         "the channels", 10},

    // Resize onto no whole size, and onto one pixel.
    {"aligned corners, scaled to no whole size", kFour, {},
     [](M m, X x) {
         return scaledWidth(
             m, x, "Resize", 0.6f, {1, 2, 1}, true,
             {{"mode", "linear"}, {"coordinate_transformation_mode", "align_corners"}});
     },
     {}, "the scales of Resize node '[^']+' give no whole size"},
    // Aligned corners map the whole lengths onto each other, whatever the scale: pixel 1 of 2 is
    // pixel 3 of 4, where the runtime takes 2.
    {"nearest aligned corners, scaled to no whole size", kFour, {1, 2, 4, 8},
     [](M m, X x) {
         return scaledWidth(m, x, "Resize", 0.6f, {1, 2, 1}, true,
                            {{"coordinate_transformation_mode", "align_corners"}});
     },
     {}, "Resize node '[^']+' takes pixel 3 of 4 for pixel 1 of 2 \\('align_corners'"},
    {"nearest upsample with its scales as an attribute", kFour, {1, 2, 3, 4},
     [](M m, X x) {
         return m.graph.node("Upsample", {x.name}, {1, 5, 1},
                             {{"scales", Values{1, 1, 1, 1.25f}}});
     },
     {1, 1, 2, 3, 4}, {}, 7},
    // Before opset 11, ONNX takes the next pixel on an axis that shrinks, here 2 for 1 / 0.75.
    {"nearest resize at opset 10 onto an axis that shrinks", kFour, {},
     [](M m, X x) {
         return scaledWidth(m, x, "Resize", 0.75f, {1, 3, 1}, false);
     },
     {}, "Resize node '[^']+' takes pixel 2 of 4 for pixel 1 of 3 \\('asymmetric', 'ceil'\\)", 10},
    // Divided in floats, as ONNX Runtime divides, 7 / 0.35 is 20; exactly, a little more.
    {"nearest, at a position that is whole in floats only", {1, 24, 1}, {},
     [](M m, X x) {
         return scaledWidth(m, x, "Resize", 0.35f, {1, 8, 1}, true,
                            {{"coordinate_transformation_mode", "asymmetric"},
                             {"nearest_mode", "ceil"}});
     },
     {}, "Resize node '[^']+' takes pixel 21 \\(20 in floats\\) of 24 for pixel 7 of 8"},
    {"nearest upsample by a scale that gives no whole size", {1, 6, 1}, {},
     [](M m, X x) {
         return scaledWidth(m, x, "Upsample", 1.25f, {1, 7, 1}, false);
     },
     {}, "Upsample node '[^']+' takes pixel 4 of 6 for pixel 6 of 7", 9},
    {"linear, by scales that an exporter concatenates, to no whole size", {1, 5, 1}, {},
     [](M m, X x) {
         Graph& g = m.graph;
         const Tensor scales =
             g.node("Concat", {g.weights({2}, {1, 1}), g.weights({2}, {1, 0.5f})}, {},
                    {{"axis", 0}});
         return g.node("Resize", {x.name, "", scales.name}, {1, 2, 1}, {{"mode", "linear"}});
     },
     {}, "the scales of Resize node '[^']+' give no whole size"},
    // The runtime scales by the inverse of 18 / 14, and takes pixel 6 for 9 * 14 / 18 = 7.
    {"nearest, to a size whose ratio the runtime rounds below a whole position", {1, 14, 1}, {},
     [](M m, X x) {
         return resize(m, x, {1, 18, 1},
                       {{"coordinate_transformation_mode", "asymmetric"}, {"nearest_mode", "floor"}});
     },
     {}, "Resize node '[^']+' takes pixel 7 of 14 for pixel 9 of 18"},
    {"pytorch half pixel to one column", {4, 4, 1},
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
     [](M m, X x) {
         return resize(m, x, {3, 1, 1},
                       {{"mode", "linear"}, {"coordinate_transformation_mode", "pytorch_half_pixel"}});
     },
     {1.6666666f, 7, 12.333333f}},
    {"pytorch half pixel to one column, wider", {2, 4, 1}, {1, 2, 3, 4, 5, 6, 7, 8},
     [](M m, X x) {
         return resize(m, x, {4, 1, 1},
                       {{"mode", "linear"}, {"coordinate_transformation_mode", "pytorch_half_pixel"}});
     },
     {1, 2, 4, 5}},
    {"pytorch half pixel to one pixel, nearest", kFour, {1, 2, 4, 8},
     [](M m, X x) {
         return resize(m, x, {1, 1, 1}, {{"coordinate_transformation_mode", "pytorch_half_pixel"}});
     },
     {1}},

    // Axes counted from the end of a list, which OpenCV counts in its own layout of two axes: it
    // took the wrong axis, and its softmax then wrote past its buffers.
    {"softmax of a list", kFour, {1, 2, 3, 4},
     [](M m, X x) {
         Graph& g = m.graph;
         const Tensor list = g.node("Squeeze", {x.name, g.integers({0, 1, 2})}, {});
         const Tensor soft = g.node("Softmax", {list.name}, {});
         return g.node("Reshape", {soft.name, g.integers({1, 4})}, Shape::flat(4));
     },
     {0.0320586f, 0.0871443f, 0.2368828f, 0.6439142f},
     {},
     17},
    {"log softmax of a mean over the batch", kFour, {1, 2, 3, 4},
     [](M m, X x) {
         Graph& g = m.graph;
         const Tensor rows = g.node("Flatten", {x.name}, {});
         const Tensor list = g.node("ReduceMean", {rows.name}, {}, {{"axes", Ints{0}}, {"keepdims", 0}});
         const Tensor soft = g.node("LogSoftmax", {list.name}, {});
         return g.node("Reshape", {soft.name, g.integers({1, 4})}, Shape::flat(4));
     },
     {-3.4401897f, -2.4401897f, -1.4401897f, -0.4401897f}},
    // Gather of one index, which OpenCV by itself counts from its own end, and whose axis it
    // drops even where a list of one index keeps it.
    {"gather on an axis counted from the end", {3, 2, 2}, kTwoPlanes,
     [](M m, X x) { return gather(m, x.name, -2, -1, true, {1, 2, 2}); },
     {5, -11, 6, -12}, {}, 9},
    {"gather of one number, which drops the axis", {3, 2, 2}, kTwoPlanes,
     [](M m, X x) {
         const Tensor columns = gather(m, x.name, -1, -2, false);
         return m.graph.node("Reshape", {columns.name, m.graph.integers({1, 6})}, Shape::flat(6));
     },
     {1, 3, 5, -7, -9, -11}},
    {"gather of INT32 indices", {3, 2, 2}, kTwoPlanes,
     [](M m, X x) {
         return m.graph.node("Gather", {x.name, m.typed(TensorProto::INT32, {1}, {-1})},
                             {1, 2, 2}, {{"axis", 2}});
     },
     {5, -11, 6, -12}},
    {"gather beyond the axis", {3, 2, 2}, kTwoPlanes,
     [](M m, X x) { return gather(m, x.name, 2, 3, true, {1, 2, 2}); }, {},
     "Gather node '[^']+' takes the index 3 on axis 2, of length 3; the runtime takes an index "
     "within the axis"},
    {"gather of a shape unknown at load", {3, 2, 2}, kTwoPlanes,
     [](M m, X x) {
         const Tensor row = gather(m, ofUnknownShape(m, x).name, 2, 1, false);
         return m.graph.node("Reshape", {row.name, m.graph.integers({1, 4})}, Shape::flat(4));
     },
     {3, 4, -9, -10}},
    {"gather from the end of a shape unknown at load", {3, 2, 2}, kTwoPlanes,
     [](M m, X x) { return gather(m, ofUnknownShape(m, x).name, -2, 1, false, {1, 2, 2}); }, {},
     "Gather node '[^']+' takes the index 1 on axis -2 of a value whose shape cannot be worked "
     "out at load; the runtime then takes a single index on an axis, neither counted from the "
     "end"},
    {"gather of a list of one index, of a shape unknown at load", {3, 2, 2}, kTwoPlanes,
     [](M m, X x) { return gather(m, ofUnknownShape(m, x).name, 2, 1, true, {1, 2, 2}); }, {},
     "Gather node '[^']+' takes a list of the index 1 on axis 2 of a value whose shape cannot"},
    {"gather of weights", Shape::flat(4), {1, 2, 3, 4},
     [](M m, X x) {
         Values weights(12);
         std::iota(weights.begin(), weights.end(), -5.f);
         const Tensor row = gather(m, m.graph.weights({3, 4}, weights), -2, -1, true);
         return m.graph.node("Add", {x.name, row.name}, x.shape);
     },
     {4, 6, 8, 10}},
    {"gather, then subtraction from weights", {1, 6, 4},
     {-2,    -0.5f, 1,    2.5f, -1.75f, -0.25f, 1.25f, 2.75f, -1.5f, 0,     1.5f,  3,
      -1.25f, 0.25f, 1.75f, 3.25f, -1,    0.5f,  2,     3.5f,  -0.75f, 0.75f, 2.25f, 3.75f},
     [](M m, X x) {
         const Tensor first = gather(m, x.name, 2, 0, true);
         return m.graph.node("Sub", {m.graph.weights({6}, {1, 2, 3, 4, 5, 6}), first.name},
                             x.shape);
     },
     {3,    1.5f,  0,    -1.5f, 3.75f, 2.25f, 0.75f, -0.75f, 4.5f,  3,     1.5f,  0,
      5.25f, 3.75f, 2.25f, 0.75f, 6,    4.5f,  3,     1.5f,  6.75f, 5.25f, 3.75f, 2.25f}},
    {"gather, then batch normalisation", {2, 2, 3}, kThreePlanes,
     [](M m, X x) { return gatheredInto(m, x, 1, "BatchNormalization", {{2}, {1}, {0.5f}, {4}}); },
     {0.5000006f, 3.499997f, 5.499995f, 1.4999994f}},
    {"gather, then instance normalisation", {2, 2, 3}, kThreePlanes,
     [](M m, X x) {
         return gatheredInto(m, x, 1, "InstanceNormalization", {{1.5f}, {0.5f}},
                             {{"epsilon", 1e-5f}});
     },
     {-1.2575479f, 1.0858493f, 2.6481142f, -0.4764155f}},
    {"gather, then softmax over the kept axis", {2, 2, 3}, kThreePlanes,
     [](M m, X x) { return gatheredInto(m, x, -2, "Softmax", {}, {{"axis", 1}}); },
     {1, 1, 1, 1}},
    {"gather, then softmax of the one axis left", Shape::flat(5), {1, -2, 3, 0.5f, 2},
     [](M m, X x) {
         const Tensor all = gather(m, x.name, 0, 0, false);
         const Tensor normalised = m.graph.node("Softmax", {all.name}, {}, {{"axis", -1}});
         return m.graph.node("Reshape", {normalised.name, m.graph.integers({1, 5})}, x.shape);
     },
     {0.08500759f, 0.004232279f, 0.6281258f, 0.05155971f, 0.2310746f}},
    {"log softmax of one axis, counted from the end", Shape::flat(5), {1, -2, 3, 0.5f, 2},
     [](M m, X x) {
         Graph& g = m.graph;
         const Tensor line = g.node("Reshape", {x.name, g.integers({5})}, {});
         const Tensor logs = g.node("LogSoftmax", {line.name}, {}, {{"axis", -1}});
         return g.node("Reshape", {logs.name, g.integers({1, 5})}, x.shape);
     },
     {-2.465015f, -5.465015f, -0.4650147f, -2.965015f, -1.465015f}, {}, 11},
    {"gather after a convolution over one axis", Shape::flat(16),
     {3, -1, 4, 1, -5, 9, 2, -6, 5, 3, -5, 8, 9, -7, 9, 3},
     [](M m, X x) {
         Graph& g = m.graph;
         const Tensor rows = g.node("Reshape", {x.name, g.integers({1, 2, 8})}, {});
         const Tensor conv = g.node("Conv", {rows.name, g.weights({2, 2, 1}, {1, 0.5f, -1, 2})}, {});
         return gather(m, conv.name, 1, -1, false, Shape::flat(8));
     },
     {7, 7, -14, 15, 23, -23, 16, 12}},
    {"gather, then the larger of it and the input", Shape::flat(4), {0.5f, -2, 3, 1},
     [](M m, X x) {
         const Tensor last = gather(m, x.name, 1, -1, true);
         return m.graph.node("Max", {last.name, x.name}, x.shape);
     },
     {1, 1, 3, 1}},
    {"gather, then the input subtracted", Shape::flat(4), {0.5f, -2, 3, 1},
     [](M m, X x) {
         const Tensor third = gather(m, x.name, 1, 2, true);
         return m.graph.node("Sub", {third.name, x.name}, x.shape);
     },
     {2.5f, 5, 0, 2}},
};

TEST(DefinedValues, AreComputedOrRefused) {
    for (const Storage storage : {Storage::kRaw, Storage::kListed, Storage::kConstantNodes}) {
        for (const char* producer : {"pytorch", "other"}) {
            for (const Row& row : kRows) {
                SCOPED_TRACE(testing::Message() << row.name << ", by " << producer << ", storage "
                                                << static_cast<int>(storage));
                Model model(storage, row.opset);
                model.graph.output("out", row.build(model, model.graph.input("in", row.in)));
                const std::string bytes = model.serialize(producer);

                LogCapture log;
                Net net;
                const bool isRefused = row.refusal && *row.refusal;
                EXPECT_EQ(net.load(descOf(bytes)), isRefused ? 3 : 0) << log.take();
                if (isRefused) {
                    EXPECT_THAT(log.take(), ContainsRegex(std::string("E/POKT: cannot load model "
                                                                      "[^\n]*: ") +
                                                          row.refusal));
                } else if (net.isLoaded()) {
                    EXPECT_THAT(infer(net, row.input),
                                Pointwise(NanSensitiveFloatNear(1e-4f), row.expected));
                }
            }
        }
    }
}

}  // namespace
}  // namespace zarn::test
