// The graph builder's operators on the real engine, against values worked out by hand.

#include <cmath>
#include <functional>
#include <numeric>

#include <gmock/gmock.h>

#include "test_net.h"

namespace zarn::test {
namespace {

using namespace models;
using testing::FloatNear;
using testing::Pointwise;

// One row of the table: `build` gets the graph's input tensor and returns the tensor to be exposed
// as "out", and `expected` is what a run on kInput must give. The name serves only the failure
// trace.
struct Case {
    const char* name;
    std::function<Tensor(const Tensor&)> build;
    Values expected;  ///< in height, width, channel order
};

// 2 x 2 pixels of two channels: 1 2 / 3 4 and -1 0 / 2 -2.
constexpr Shape kShape{2, 2, 2};
// Channels are interleaved here, so the first pair 1, -1 is the top left pixel, not the start of
// channel 0.
const Values kInput{1, -1, 2, 0, 3, 2, 4, -2};

using T = const Tensor&;

Tensor first(T x) {
    return channels(x, 0);
}
Tensor second(T x) {
    return channels(x, 1);
}

// Most inputs are small integers, so that each row can be checked on paper. A row often
// distinguishes one reading of an argument from another, such as weight order, padding or
// broadcasting, so keep the values uneven when changing it.
const Case kCases[] = {
    {"mix",
     [](T x) {
         // One row of weights per output channel, then the biases: the first pixel gives 1 * 1 +
         // 10 * -1 + 0.5 = -8.5.
         return mix(x, {{1, 10}}, {0.5f});
     },
     {-8.5f, 2.5f, 23.5f, -15.5f}},
    {"conv",
     [](T x) {
         // The weights run through channel 0's 2 x 2 window first, then channel 1's: 1 + 4 + 9 +
         // 16 = 30, plus 10 * 2, plus the bias 1, is 51.
         return conv(x, {2}, {1, 2, 3, 4, 0, 0, 10, 0}, {1});
     },
     {51}},
    {"grouped conv",
     [](T x) {
         // Kernel 1 with stride 2 reads the top left pixel alone. Each group makes two outputs
         // from its own channel: 1 and 2 times 1, then 3 and 4 times -1.
         return conv(x, {1, 2}, {1, 2, 3, 4}, {}, 2);
     },
     {1, 2, -3, -4}},
    {"filter",
     [](T x) {
         // One kernel serves both channels separately and adds the right-hand neighbour to each
         // pixel. Beyond the edge the neighbour counts as zero: 1 + 2 = 3, but 2 + 0 = 2.
         return filter(x, {3, 1, 1}, {0, 0, 0, 0, 1, 1, 0, 0, 0});
     },
     {3, -1, 2, 0, 7, 0, 4, -2}},
    {"deconv",
     [](T x) {
         // Pooling leaves one pixel, 4 and 2, which the kernel spreads over 2 x 2: the first
         // element is 4 * 1 + 2 * 1 + 1 = 7, the second 4 * 2 + 1 = 9.
         return deconv(maxPool(x, 2), {2, 2}, {1, 2, 3, 4, 1, 0, 0, 0}, {1});
     },
     {7, 9, 13, 17}},
    {"gemm",
     [](T x) {
         // The eight weights of a row meet the input channel by channel, so index 1 is 2 and index
         // 4 is -1. With the biases that makes 3 and -1, which the mix turns into 3 and 3 - 1 = 2.
         return mix(gemm(x, {{0, 1, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0, 0}}, {1, 0}),
                    {{1, 0}, {1, 1}});
     },
     {3, 2}},
    {"batch norm",
     [](T x) {
         // The lists are scale, shift, mean and variance. Channel 0 becomes (x - 1) / 2 * 2 + 0,
         // where 2 is the root of the variance 4; channel 1 becomes x + 1.
         return batchNorm(x, {2, 1}, {0, 1}, {1, 0}, {4, 1});
     },
     {0, 0, 1, 1, 2, 3, 3, -1}},
    {"scale and shift",
     [](T x) {
         return scaleShift(x, {2, -1}, {0, 1});
     },
     {2, 2, 4, 1, 6, -1, 8, 3}},
    {"flat scale and shift",
     [](T x) {
         return scaleShift(flatten(maxPool(x, 2)), {2, -1}, {0, 1});
     },
     {8, -1}},
    {"relu", [](T x) { return relu(second(x)); }, {0, 0, 2, 0}},
    {"clip", [](T x) { return clip(x, -1, 2); }, {1, -1, 2, 0, 2, 2, 2, -1}},
    {"abs", [](T x) { return abs(second(x)); }, {1, 0, 2, 2}},
    {"sigmoid", [](T x) { return sigmoid(second(x)); }, {0.26894f, 0.5f, 0.8808f, 0.1192f}},
    {"hard sigmoid", [](T x) { return hardSigmoid(first(x)); }, {0.7f, 0.9f, 1, 1}},
    {"hard swish",
     [](T x) { return x * hardSigmoid(x, 1 / 6.f); },
     {0.66667f, -0.33333f, 1.66667f, 0, 3, 1.66667f, 4, -0.33333f}},
    {"softmax", [](T x) { return first(softmax(x)); }, {0.8808f, 0.8808f, 0.73106f, 0.99753f}},
    {"flat softmax", [](T x) { return softmax(flatten(maxPool(x, 2))); }, {0.8808f, 0.1192f}},
    {"numbers", [](T x) { return 10 - (first(x) * 3 + 2 - 1) / 2; }, {8, 6.5f, 5, 3.5f}},
    {"tensors",
     [](T x) { return (first(x) + second(x)) * second(x) - second(x) / first(x); },
     {1, 0, 9.33333f, -3.5f}},
    {"one operand twice",
     [](T x) {
         const Tensor a = first(x);
         return a * a + (a + a);
     },
     {3, 8, 15, 24}},
    {"max and min",
     [](T x) {
         return concat({max(first(x) - 2, second(x)), min(first(x) - 2, second(x))});
     },
     {-1, -1, 0, 0, 2, 1, 2, -2}},
    {"repeated pixel", [](T x) { return x - globalMaxPool(x); }, {-3, -3, -2, -2, -1, 0, 0, -4}},
    {"repeated channel", [](T x) { return second(x) * x; }, {-1, 1, 0, 0, 6, 4, -8, 4}},
    {"linear resize", [](T x) { return resize(first(x), 1, 4); }, {2, 2.25f, 2.75f, 3}},
    {"nearest resize",
     [](T x) { return resize(first(x), 2, 4, Interpolation::kNearest); },
     {1, 1, 2, 2, 3, 3, 4, 4}},
    {"average",
     [](T x) {
         // Channel 1 averages to (-1 + 0 + 2 - 2) / 4 = -0.25, and both ways of pooling the whole
         // image must agree.
         return concat({averagePool(x, 2), globalAveragePool(x)});
     },
     {2.5f, -0.25f, 2.5f, -0.25f}},
    {"padded average",
     [](T x) {
         // Every padded window covers all four pixels. The padding is left out of the divisor: 10
         // / 4 = 2.5, where counting it would give 10 / 9.
         return averagePool(first(x), {3, 1, 1});
     },
     {2.5f, 2.5f, 2.5f, 2.5f}},
    {"flatten", [](T x) { return flatten(x); }, {1, 2, 3, 4, -1, 0, 2, -2}},
    {"flat channels",
     [](T x) {
         // The two elements from index 3 on straddle the old channel border: 4 ends channel 0 and
         // -1 starts channel 1.
         return concat({channels(flatten(x), 3, 2), channels(flatten(x), 0)});
     },
     {4, -1, 1}},
    {"reshape",
     [](T x) {
         // Unlike flatten, reshape is expected to keep the height, width, channel order, so the
         // chain must end in the input's own sequence.
         return reshape(reshape(reshape(x, {4, 2, 1}), Shape::flat(8)), {1, 2, 4});
     },
     kInput},
    {"constant operand",
     [](T x) {
         return first(x) * x.graph->constant({2, 2, 1}, {1, 0, 2, 3});
     },
     {1, 0, 6, 12}},
};

TEST(Operators, ComputeTheSameInEveryDialect) {
    for (const Dialect dialect : {Dialect{}, Dialect{.weightsAsNodes = true}, Dialect{10, 21}}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(testing::Message() << c.name << ", opset " << dialect.opset
                                            << (dialect.weightsAsNodes ? ", Constant nodes" : ""));
            Graph graph(dialect);
            graph.output("out", c.build(graph.input("in", kShape)));
            const std::string bytes = graph.serialize();
            Net net;
            EXPECT_EQ(net.load(descOf(bytes)), 0);
            if (net.isLoaded()) {
                // Pointwise also fails on a different number of elements. The tolerance covers
                // expected values that are rounded, such as 0.8808.
                EXPECT_THAT(infer(net, kInput), Pointwise(FloatNear(1e-4f), c.expected));
            }
        }
    }
}

TEST(Operators, ConstantOutputsHoldTheirValuesAtAnyShape) {
    for (const Shape in : {Shape{5, 3, 3}, Shape{1, 1, 1}, Shape{1, 7, 1}, Shape::flat(4)}) {
        for (const Shape out : {Shape{3, 4, 5}, Shape{1, 1, 1}, Shape{1, 1, 6}, Shape{9, 1, 1},
                                Shape{1, 300, 2}, Shape::flat(1), Shape::flat(7)}) {
            Values values(out.size());
            // Steps of one from -2.25 are exact in float, even for the 600 elements of the largest
            // shape, so the outputs can be compared without a tolerance.
            std::iota(values.begin(), values.end(), -2.25f);
            Graph graph;
            // No output reads this input, but infer() still needs its buffer to fill.
            graph.input("in", in);
            graph.constantOutput("out", out, values);
            // A single value fills the whole shape. Stored with scale 0.5 and zero point 1, 3
            // becomes 3 / 0.5 + 1 = 7, the byte checked below.
            graph.constantOutput("same", out, {3}, u8(0.5f, 1));
            const std::string bytes = graph.serialize();
            ModelDesc desc = descOf(bytes);
            // Appended behind the name that descOf() gives, so "same" is output 1 and infer()
            // keeps returning "out".
            desc.oNodeNames[desc.oNodeNum++] = "same";

            Net net;
            ASSERT_EQ(net.load(desc), 0);
            // Inputs that would show in the result if it were computed from them: even zero times
            // NaN is NaN, and NaN equals nothing.
            for (const float input : {1e30f, NAN}) {
                // This call also runs the network, so it has to come before the look at the second
                // output's buffer.
                EXPECT_EQ(infer(net, Values(in.size(), input)), values);
                EXPECT_EQ(contentOf<uint8_t>(net.getOBuffs()[1]),
                          std::vector<uint8_t>(out.size(), 7));
            }
        }
    }
}

}  // namespace
}  // namespace zarn::test
