#pragma once

// Writes ONNX models in the form that the engine reads (see docs/engine.md):
//
//     Graph graph;
//     const Tensor rgb = graph.input("data", {512, 512, 3}, u8(1 / 255.f));
//     const Tensor blueness = mix(averagePool(rgb, 2), {{-1, 0, 1}});
//     graph.output("sky", sigmoid(blueness * 20 - 2), u8(1 / 255.f));
//     graph.constantOutput("scores", Shape::flat(3), {0.1f, 0.7f, 0.2f});
//     const std::string file = graph.serialize();
//
// All values are real numbers; an integer type only says how a boundary stores them. Operands that
// do not fit each other throw std::invalid_argument.
//
// Each call adds its nodes and weights when it runs, and they lie in the file in that order. C++
// leaves open which operand of a call or an operator is evaluated first, so where two operands both
// add to the graph, give the first a name of its own: `max(skin(rgb), lips(rgb))` gives other bytes
// on other compilers. models/operand_order.query finds such calls.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "qel/pokt_buff.h"

namespace zarn::models {

using Values = std::vector<float>;
using Table = std::vector<Values>;  ///< one row per output channel
using Ints = std::vector<int64_t>;

struct Shape {
    int height = 1;
    int width = 1;
    int channels = 1;
    bool isFlat = false;  ///< [1,C] in place of [1,C,H,W]; the library sees both as H x W x C

    static Shape flat(int count) { return {1, 1, count, true}; }
    size_t size() const { return static_cast<size_t>(height) * width * channels; }
    bool operator==(const Shape&) const = default;
};

/// How an input or output is stored: an integer q stands for (q - zeroPoint) * scale.
struct Encoding {
    qel::BuffType type = qel::kBuffFloat32;
    float scale = 1;
    int zeroPoint = 0;
};

constexpr Encoding f32() {
    return {};
}
constexpr Encoding i8(float scale = 1, int zeroPoint = 0) {
    return {qel::kBuffInt8, scale, zeroPoint};
}
constexpr Encoding u8(float scale = 1, int zeroPoint = 0) {
    return {qel::kBuffUint8, scale, zeroPoint};
}
constexpr Encoding i16(float scale = 1, int zeroPoint = 0) {
    return {qel::kBuffInt16, scale, zeroPoint};
}
constexpr Encoding u16(float scale = 1, int zeroPoint = 0) {
    return {qel::kBuffUint16, scale, zeroPoint};
}

class Graph;

/// A value of a graph, good for as long as the graph lives.
struct Tensor {
    Graph* graph = nullptr;
    std::string name;
    Shape shape;
};

/// The ways in which exporters differ.
struct Dialect {
    int irVersion = 7;
    int opset = 13;
    bool weightsAsNodes = false;  ///< Constant nodes in place of initializers
};

class Graph {
public:
    using Attribute = std::pair<std::string, std::variant<int, float, std::string, Ints, Values>>;

    explicit Graph(Dialect dialect = {});
    ~Graph();

    Tensor input(const std::string& name, Shape shape, Encoding encoding = f32());
    void output(const std::string& name, const Tensor& value, Encoding encoding = f32());

    /// A tensor that holds `values` whatever the input: all of them in height, width, channel
    /// order, or one per channel, or one for all. The graph must have an input by then.
    Tensor constant(Shape shape, const Values& values);
    void constantOutput(const std::string& name, Shape shape, const Values& values,
                        Encoding encoding = f32());

    /// The model file. The same calls give the same bytes.
    std::string serialize() const;

    /// In the order in which they were added.
    std::vector<std::string> inputNames() const;
    std::vector<std::string> outputNames() const;

    // For an operator that has no function below.

    /// Both store an operand, in ONNX's order, and return its name.
    std::string weights(const Ints& dims, const Values& values);
    std::string integers(const Ints& values);
    Tensor node(const std::string& op, const std::vector<std::string>& inputs, Shape result,
                const std::vector<Attribute>& attributes = {});

private:
    struct State;
    std::unique_ptr<State> mState;
};

// ---- Layers with weights; an empty bias is zero ------------------------------------------------

/// The square window of a convolution or a pooling.
struct Window {
    int size = 1;
    int stride = 1;
    int pad = 0;  ///< on every side
};

/// Per pixel, channel o = bias[o] + the sum of weights[o][i] * channel i. Takes flat tensors too.
Tensor mix(const Tensor& x, const Table& weights, const Values& bias = {});

/// `weights` are ordered [output channel][input channel of its group][y][x]; their count gives the
/// number of output channels.
Tensor conv(const Tensor& x, Window window, const Values& weights, const Values& bias = {},
            int groups = 1);

/// Runs one kernel of size * size weights over each channel by itself.
Tensor filter(const Tensor& x, Window window, const Values& kernel);

/// A transposed convolution; `weights` are ordered [input channel][output channel][y][x].
Tensor deconv(const Tensor& x, Window window, const Values& weights, const Values& bias = {});

/// A fully connected layer over flatten(x); the result is flat.
Tensor gemm(const Tensor& x, const Table& weights, const Values& bias = {});

Tensor batchNorm(const Tensor& x, const Values& scale, const Values& shift, const Values& mean,
                 const Values& variance);

/// Channel c times scale[c], plus shift[c].
Tensor scaleShift(const Tensor& x, const Values& scale, const Values& shift = {});

// ---- Element by element ------------------------------------------------------------------------

Tensor relu(const Tensor& x);
Tensor clip(const Tensor& x, float low, float high);
Tensor abs(const Tensor& x);
Tensor log(const Tensor& x);
Tensor sigmoid(const Tensor& x);
/// alpha * x + beta, held to [0, 1].
Tensor hardSigmoid(const Tensor& x, float alpha = 0.2f, float beta = 0.5f);
/// Over the channels of each pixel.
Tensor softmax(const Tensor& x);

// An operand of one pixel, or of one channel, is repeated to the other's shape.
Tensor operator+(const Tensor& a, const Tensor& b);
Tensor operator-(const Tensor& a, const Tensor& b);
Tensor operator*(const Tensor& a, const Tensor& b);
Tensor operator/(const Tensor& a, const Tensor& b);
Tensor max(const Tensor& a, const Tensor& b);
Tensor min(const Tensor& a, const Tensor& b);

Tensor operator+(const Tensor& a, float b);
Tensor operator-(const Tensor& a, float b);
Tensor operator*(const Tensor& a, float b);
Tensor operator/(const Tensor& a, float b);
Tensor operator-(float a, const Tensor& b);

// ---- Changes of shape --------------------------------------------------------------------------

enum class Interpolation { kNearest, kLinear };

Tensor resize(const Tensor& x, int height, int width, Interpolation mode = Interpolation::kLinear);

Tensor maxPool(const Tensor& x, Window window);
/// Padding does not count towards the average.
Tensor averagePool(const Tensor& x, Window window);
/// Over tiles of size x size pixels.
Tensor maxPool(const Tensor& x, int size);
Tensor averagePool(const Tensor& x, int size);
/// The result is 1 x 1 x C, and not flat.
Tensor globalMaxPool(const Tensor& x);
Tensor globalAveragePool(const Tensor& x);

/// Joins the channels.
Tensor concat(const std::vector<Tensor>& parts);
/// `count` channels from `first` on.
Tensor channels(const Tensor& x, int first, int count = 1);

/// A flat tensor in channel, height, width order.
Tensor flatten(const Tensor& x);
/// The same values under another shape. Their height, width, channel order is kept, so that an
/// H x W x 4 map can become a list of H*W x 4 x 1.
Tensor reshape(const Tensor& x, Shape shape);

}  // namespace zarn::models
