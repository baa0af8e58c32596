// Forms that exporters write and the graph builder does not. The runtime has its own ideas about
// several of them, and a wrong result would go unnoticed.

#include <cmath>
#include <functional>
#include <map>
#include <numeric>
#include <string_view>

#include <gmock/gmock.h>
#include <onnx/onnx_pb.h>

#include "mobile_model.h"
#include "support/log_capture.h"
#include "test_net.h"

namespace zarn::test {
namespace {

using namespace models;
using testing::FloatNear;
using testing::NanSensitiveFloatNear;
using testing::Pointwise;

// ---- Broadcasting ------------------------------------------------------------------------------

// Equal sides, so that an operand laid along the wrong axis still fits.
constexpr Shape kCube{3, 3, 3};

// The functions are captureless lambdas, which convert to plain function pointers; that is what
// lets the table below be constexpr.
struct Arithmetic {
    const char* op;
    float (*apply)(float, float);
};

constexpr Arithmetic kArithmetic[] = {{"Add", [](float a, float b) { return a + b; }},
                                      {"Sub", [](float a, float b) { return a - b; }},
                                      {"Mul", [](float a, float b) { return a * b; }},
                                      {"Div", [](float a, float b) { return a / b; }}};

// Consecutive values differ from one another, so an element read from the wrong place shows in the
// result. The callers start at 1 and 2, which keeps zero out of both operands and lets Div run in
// either order.
Values countingFrom(float first, size_t count) {
    Values values(count);
    std::iota(values.begin(), values.end(), first);
    return values;
}

/// Where the element `i` of the cube, in height, width, channel order, lies in an operand.
size_t broadcastIndex(size_t i, Ints dims) {
    // Fills missing axes with ones at the front, as ONNX aligns shapes at their last axis: {3, 3}
    // becomes {1, 1, 3, 3}, height by width. At most four axes may come in, since the count to
    // insert is unsigned.
    dims.insert(dims.begin(), 4 - dims.size(), 1);
    // Channel i % 3, row i / 9 and column i / 3 % 3 are each taken modulo the operand's own size,
    // which turns an axis of one into index 0. Element 14 is channel 2, row 1, column 1: {1, 3, 1,
    // 1} gives 2, while {3, 3} gives (0 + 1) * 3 + 1 = 4. The first axis is left out because it is
    // 1 throughout this test.
    return (i % 3 % dims[1] * dims[2] + i / 9 % dims[2]) * dims[3] + i / 3 % 3 % dims[3];
}

// Takes the same values as `weights` would, channel by channel, but hands them to the graph as a
// tensor with the channels interleaved. It reads dims[1] to dims[3], so the caller must pass four
// axes.
Tensor computedOperand(Graph& graph, const Ints& dims, const Values& planes) {
    const Shape shape{int(dims[2]), int(dims[3]), int(dims[1])};
    Values interleaved(planes.size());
    for (size_t i = 0; i < planes.size(); ++i) {
        // Element i belongs to channel i % C at pixel i / C, and in `planes` a whole channel of H
        // * W values comes before the next. With {1, 3, 1, 3}, element 5 is channel 2 at pixel 1
        // and comes from 2 * 3 + 1 = 7.
        interleaved[i] = planes[i % dims[1] * dims[2] * dims[3] + i / dims[1]];
    }
    return graph.constant(shape, interleaved);
}

// Builds a graph of one arithmetic node, works out the same result with `apply` and
// broadcastIndex, and compares the two. `isFirst` puts the broadcast operand on the left, which
// matters for Sub and Div.
void expectBroadcast(const Arithmetic& arithmetic, const Ints& dims, bool isComputed,
                     bool isFirst) {
    SCOPED_TRACE(testing::Message()
                 << arithmetic.op << testing::PrintToString(dims) << (isComputed ? " computed" : "")
                 << (isFirst ? " first" : ""));
    const Values input = countingFrom(1, kCube.size());
    // The product starts from 1, so a shape without axes still gets its single value.
    const Values operand =
        countingFrom(2, std::reduce(dims.begin(), dims.end(), 1, std::multiplies()));
    Graph graph;
    const std::string x = graph.input("in", kCube).name;
    const std::string y =
        isComputed ? computedOperand(graph, dims, operand).name : graph.weights(dims, operand);
    graph.output("out", graph.node(arithmetic.op, {isFirst ? y : x, isFirst ? x : y}, kCube));

    Values expected;
    for (size_t i = 0; i < input.size(); ++i) {
        const float other = operand[broadcastIndex(i, dims)];
        expected.push_back(isFirst ? arithmetic.apply(other, input[i])
                                   : arithmetic.apply(input[i], other));
    }
    const std::string bytes = graph.serialize();
    Net net;
    // An ASSERT returns from this helper alone; the loops of the test go on with the next
    // combination.
    ASSERT_EQ(net.load(descOf(bytes)), 0);
    EXPECT_THAT(infer(net, input), Pointwise(FloatNear(1e-4f), expected));
}

TEST(ExportedGraphs, OperandsAreBroadcast) {
    for (const Arithmetic& arithmetic : kArithmetic) {
        // The shapes are in ONNX's order of batch, channels, height and width, aligned at the
        // width: {3} runs along the width, {3, 1, 1} along the channels. As the cube has equal
        // sides, the element order is what tells a right result from a wrong one, not the size.
        for (const Ints& dims : std::vector<Ints>{{},
                                                  {1},
                                                  {3},
                                                  {3, 3},
                                                  {3, 1, 1},
                                                  {1, 1, 1, 1},
                                                  {1, 3, 1, 1},
                                                  {1, 1, 3, 3},
                                                  {1, 3, 3, 1},
                                                  {1, 3, 1, 3},
                                                  {1, 3, 3, 3}}) {
            for (const bool isFirst : {false, true}) {
                expectBroadcast(arithmetic, dims, false, isFirst);
                // computedOperand needs all four axes written out, so shorter shapes are tried as
                // weights alone.
                if (dims.size() == 4) {
                    expectBroadcast(arithmetic, dims, true, isFirst);
                }
            }
        }
    }
}

// ---- Attributes --------------------------------------------------------------------------------

struct Form {
    const char* name;
    // Adds the nodes under test to the graph, given the name of its input, and returns the tensor
    // that the test declares as the output.
    std::function<Tensor(Graph&, const std::string&)> build;
    Values expected;  ///< none: the runtime cannot do it, and the load must fail
    // Decides how the same node is read: Clip takes its bounds as attributes at 9 and as operands
    // at 13, and ReduceMean takes its axes as an operand from 18 on.
    int opset = 13;
};

// One row of pixels.
constexpr Shape kRow{1, 4, 1};
// Uneven steps make neighbours easy to tell apart in a result: sums of adjacent pixels are 3, 6
// and 12, and the whole sums to 15.
const Values kInput{1, 2, 4, 8};

using G = Graph&;
using X = const std::string&;
using Attributes = std::vector<Graph::Attribute>;

// Windows of two neighbours along the width. `width` is the output width the graph declares, so it
// must agree with the strides, pads and rounding in `more`, which is taken by value because the
// kernel is appended to it.
Tensor pool(G g, X x, const char* op, int width, Attributes more) {
    more.emplace_back("kernel_shape", Ints{1, 2});
    return g.node(op, {x}, {1, width, 1}, more);
}

// The kernel {1, 10} gives left + 10 * right, so the digits show which pixels met which weight: 1
// + 10 * 2 = 21, then 42 and 84. ConvTranspose shares the kernel and spreads each pixel p as p,
// 10p.
Tensor convolve(G g, X x, const char* op, int width, const Attributes& attributes) {
    return g.node(op, {x, g.weights({1, 1, 1, 2}, {1, 10})}, {1, width, 1}, attributes);
}

// The empty operand name leaves out the region of interest. The scale is derived from the wanted
// width, and the widths used here, 8, 7 and 3, give 2, 1.75 and 0.75, which a float holds exactly;
// `scale` below takes a factor that need not fit.
Tensor stretch(G g, X x, int width, const char* mode, const char* mapping, Attributes more = {}) {
    more.insert(more.end(), {{"mode", mode}, {"coordinate_transformation_mode", mapping}});
    return g.node("Resize", {x, "", g.weights({4}, {1, 1, 1, width / 4.f})}, {1, width, 1}, more);
}

// The two columns of the weights add up the first and the last two pixels: {1 + 2, 4 + 8} = {3,
// 12}. The bias {1, 2} then makes {4, 14}.
Tensor dense(G g, X x, const Attributes& attributes) {
    const Tensor row = flatten({&g, x, kRow});
    return g.node("Gemm",
                  {row.name, g.weights({4, 2}, {1, 0, 1, 0, 0, 1, 0, 1}), g.weights({2}, {1, 2})},
                  Shape::flat(2), attributes);
}

/// For the nodes that work on integers.
std::string step(G g, const char* op, const std::vector<std::string>& operands,
                 const Attributes& attributes = {}) {
    // The nodes are declared without a shape, as their results are read by other nodes and are not
    // outputs of the graph.
    return g.node(op, operands, {}, attributes).name;
}

/// Paddings as PyTorch writes them: from a list that names the last axis first, [before, after],
/// worked out into ONNX's order by a chain of integer nodes.
std::string padsFromTheLastAxis(G g, const Ints& list) {
    // Pad wants a start and an end for four axes, eight numbers in all, so the rest is 8 less the
    // length of the list. For {1, 2} that is 6, and the zeros below complete it to {1, 2, 0, 0, 0,
    // 0, 0, 0}. The list must hold whole pairs, at most four of them.
    const std::string rest =
        step(g, "Sub", {g.integers({8}), step(g, "Shape", {g.integers(list)})});
    const std::string zeros = step(g, "Slice", {g.integers(Ints(8, 0)), g.integers({0}), rest});
    const std::string all = step(g, "Concat", {g.integers(list), zeros}, {{"axis", 0}});
    // One row for an axis, last axis first: {1, 2}, {0, 0}, {0, 0}, {0, 0}.
    const std::string pairs = step(g, "Reshape", {all, g.integers({-1, 2})});
    // Turns the order of the rows by walking from the last one with a step of -1. The end has to
    // lie before the first row: 0 would leave that row out, and -1 would mean the last row again,
    // hence the smallest integer.
    const std::string reversed =
        step(g, "Slice",
             {pairs, g.integers({-1}), g.integers({INT64_MIN}), g.integers({0}), g.integers({-1})});
    // Columns become rows, which puts the starts before the ends: {0, 0, 0, 1}, {0, 0, 0, 2}.
    // Flattened, that is {0, 0, 0, 1, 0, 0, 0, 2}, the order ONNX asks for.
    const std::string sides = step(g, "Transpose", {reversed}, {{"perm", Ints{1, 0}}});
    return step(g, "Cast", {step(g, "Reshape", {sides, g.integers({-1})})},
                {{"to", int{onnx::TensorProto::INT64}}});
}

/// One pixel before and two after.
Tensor padFromTheLastAxis(G g, X x) {
    // The last operand, the fill value, is left out, so Pad fills with zeros: {0, 1, 2, 4, 8, 0,
    // 0}, 1 + 4 + 2 = 7 wide.
    return g.node("Pad", {x, padsFromTheLastAxis(g, {1, 2}), ""}, {1, 7, 1});
}

/// The last pixels, from the width divided by `divisor` on.
Tensor sliceByWidth(G g, X x, int divisor) {
    // Index -1 picks the width, 4, from the shape {1, 1, 1, 4}. It serves twice, for the start of
    // the slice and as its end.
    const std::string width = step(g, "Gather", {step(g, "Shape", {x}), g.integers({-1})});
    // Integer division: (4 + 1) / 2 = 2, so the slice keeps pixels 2 and 3, {4, 8}. A divisor of 0
    // leaves no start to compute, and kForms expects that load to fail.
    const std::string start =
        step(g, "Div", {step(g, "Add", {width, g.integers({1})}), g.integers({divisor})});
    return g.node("Slice", {x, start, width, g.integers({3})}, {1, 2, 1});
}

// Takes the factor as it is, so the new size may be a fraction: 4 * 1.4 = 5.6, of which ONNX keeps
// the whole part, 5.
Tensor scale(G g, X x, float factor, int width, const Attributes& attributes) {
    return g.node("Resize", {x, "", g.weights({4}, {1, 1, 1, factor})}, {1, width, 1}, attributes);
}

// Powers of e over their sum, from {1, 2, 4, 8}. With the largest as 1, the last is 1 / (1 + e^-4
// + e^-6 + e^-7) = 0.97875.
const Values kSoftmax{0.00089f, 0.00243f, 0.01793f, 0.97875f};

/// The input as a list of 4, {1, 2, 4, 8}.
std::string listOf(G g, X x) {
    return step(g, "Reshape", {x, g.integers({4})});
}

/// A list of 4 as the output.
Tensor listOut(G g, const std::string& list) {
    return g.node("Reshape", {list, g.integers({1, 4})}, Shape::flat(4));
}

/// The operator over the input as a list, a, and a list computed from it, b = {3, 2, 2, 2}:
/// `operands` names them in their order.
Tensor ofLists(G g, X x, const char* op, std::string_view operands = "ab") {
    // Both lists depend on the input, so neither operand is plain weights: {1 * 3, 2 * 1, 4 * 0.5,
    // 8 * 0.25} is b.
    const std::string a = listOf(g, x);
    const std::string b = step(g, "Mul", {a, g.weights({4}, {3, 1, 0.5f, 0.25f})});
    std::vector<std::string> names;
    // A name may come up more than once: "aba" gives a + b + a, which for the first element is 1 +
    // 3 + 1 = 5.
    for (const char operand : operands) {
        names.push_back(operand == 'a' ? a : b);
    }
    return listOut(g, step(g, op, names));
}

/// A number with no axes: the sum of the input, 15, or its largest element, 8.
std::string numberOf(G g, X x, const char* reduction) {
    // Without axes given, the reduction runs over the whole shape, and `keepdims` 0 then drops the
    // axes it ran over.
    return step(g, reduction, {x}, {{"keepdims", 0}});
}

// Negates the input first, so the bases are {-1, -2, -4, -8}, where the sign depends on the
// exponent being odd or even and a fraction gives NaN.
Tensor power(G g, X x, const std::string& exponent) {
    return g.node("Pow", {step(g, "Neg", {x}), exponent}, kRow);
}

// The expected values are worked out from {1, 2, 4, 8} by ONNX's definitions. Some results equal
// the input, as where a node must pass it on unchanged. To add a form, give its opset if the node
// differs at 13, and leave the values empty only if the load has to fail.
const Form kForms[] = {
    {"clip from above",
     [](G g, X x) {
         // The empty name leaves out the lower bound, so the 3 must be taken as the upper one.
         return g.node("Clip", {x, "", g.weights({}, {3})}, kRow);
     },
     {1, 2, 3, 3}},
    {"clip by attributes",
     [](G g, X x) {
         return g.node("Clip", {x}, kRow, {{"min", 2.f}});
     },
     {2, 2, 4, 8},
     9},
    {"padding counted",
     [](G g, X x) {
         // Pads come as top, left, bottom, right, so the row becomes 0 1 2 4 8 0. Windows two
         // apart average to 0.5, 3 and 4 with the padding counted. The next form divides by the
         // real pixels alone and gets 1, 3 and 8.
         return pool(
             g, x, "AveragePool", 3,
             {{"pads", Ints{0, 1, 0, 1}}, {"strides", Ints{1, 2}}, {"count_include_pad", 1}});
     },
     {0.5f, 3, 4}},
    {"padding not counted",
     [](G g, X x) {
         return pool(
             g, x, "AveragePool", 3,
             {{"pads", Ints{0, 1, 0, 1}}, {"strides", Ints{1, 2}}, {"dilations", Ints{1, 1}}});
     },
     {1, 3, 8},
     19},
    {"pooling rounds up",
     [](G g, X x) {
         // A stride of 3 fits (4 - 2) / 3 further windows, rounded up to 1. The second window then
         // begins at the last pixel and holds nothing but the 8; rounded down, the output would be
         // one pixel wide.
         return pool(g, x, "MaxPool", 2, {{"strides", Ints{1, 3}}, {"ceil_mode", 1}});
     },
     {2, 8}},
    {"pooling padded after",
     [](G g, X x) {
         return pool(g, x, "MaxPool", 4, {{"auto_pad", "SAME_UPPER"}});
     },
     {2, 4, 8, 8}},
    {"pooling padded before",
     [](G g, X x) {
         // The padding of one goes in front, so the first window sees the 1 alone. With SAME_UPPER
         // it goes behind, and the last window sees the 8 alone.
         return pool(g, x, "MaxPool", 4, {{"auto_pad", "SAME_LOWER"}});
     },
     {1, 2, 4, 8}},
    {"dilated pooling",
     [](G g, X x) {
         return pool(g, x, "MaxPool", 2, {{"dilations", Ints{1, 2}}});
     },
     {}},
    {"conv without attributes",
     [](G g, X x) { return convolve(g, x, "Conv", 3, {}); },
     {21, 42, 84}},
    {"dilated conv",
     [](G g, X x) {
         // The weights lie two pixels apart: 1 + 10 * 4 = 41 and 2 + 10 * 8 = 82.
         return convolve(g, x, "Conv", 2, {{"dilations", Ints{1, 2}}});
     },
     {41, 82}},
    {"conv with uneven pads",
     [](G g, X x) {
         return convolve(g, x, "Conv", 4, {{"pads", Ints{0, 1, 0, 0}}});
     },
     {10, 21, 42, 84}},
    {"conv padded after",
     [](G g, X x) {
         return convolve(g, x, "Conv", 4, {{"auto_pad", "SAME_UPPER"}});
     },
     {21, 42, 84, 8}},
    {"conv padded before",
     [](G g, X x) {
         return convolve(g, x, "Conv", 4, {{"auto_pad", "SAME_LOWER"}});
     },
     {10, 21, 42, 84}},
    {"deconv with output padding",
     [](G g, X x) {
         // Unpadded, the deconvolution gives 1 10 2 20 4 40 8 80. The pads cut one value from
         // either end, and the output padding keeps the last one after all: 2 * 3 + 2 - 2 + 1 = 7.
         // That place holds the real 80, not a zero.
         return convolve(
             g, x, "ConvTranspose", 7,
             {{"strides", Ints{1, 2}}, {"pads", Ints{0, 1, 0, 1}}, {"output_padding", Ints{0, 1}}});
     },
     {10, 2, 20, 4, 40, 8, 80}},
    {"resize by defaults",
     [](G g, X x) {
         return g.node("Resize", {x, "", g.weights({4}, {1, 1, 1, 2})}, {1, 8, 1});
     },
     {1, 1, 2, 2, 4, 4, 8, 8}},
    {"resize of opset 10",
     [](G g, X x) {
         // At opset 10 Resize has no region operand, so the scales come second. Coordinates are
         // plain i / 2, which makes the second pixel 1.5; half pixels would give 1.25.
         return g.node("Resize", {x, g.weights({4}, {1, 1, 1, 2})}, {1, 8, 1},
                       {{"mode", "linear"}});
     },
     {1, 1.5f, 2, 3, 4, 6, 8, 8},
     10},
    {"half pixel",
     [](G g, X x) {
         // The two extra attributes say what is the default anyway, and so must not lead to a
         // refusal.
         return stretch(g, x, 8, "linear", "half_pixel",
                        {{"antialias", 0}, {"keep_aspect_ratio_policy", "stretch"}});
     },
     {1, 1.25f, 1.75f, 2.5f, 3.5f, 5, 7, 8},
     18},
    {"asymmetric",
     [](G g, X x) { return stretch(g, x, 8, "linear", "asymmetric"); },
     {1, 1.5f, 2, 3, 4, 6, 8, 8}},
    {"aligned corners",
     [](G g, X x) { return stretch(g, x, 7, "linear", "align_corners"); },
     {1, 1.5f, 2, 3, 4, 6, 8}},
    {"nearest, rounded down",
     [](G g, X x) {
         // Output pixels 0, 1 and 2 fall at 0, 1.33 and 2.67, rounded down to 0, 1 and 2.
         return stretch(g, x, 3, "nearest", "asymmetric", {{"nearest_mode", "floor"}});
     },
     {1, 2, 4}},
    {"nearest, rounded to the closest",
     [](G g, X x) { return stretch(g, x, 3, "nearest", "half_pixel"); },
     {}},
    {"cubic", [](G g, X x) { return stretch(g, x, 8, "cubic", "half_pixel"); }, {}},
    {"softmax of the last axis", [](G g, X x) { return g.node("Softmax", {x}, kRow); }, kSoftmax},
    {"softmax of all axes from one on", [](G g, X x) { return g.node("Softmax", {x}, kRow); },
     kSoftmax, 11},
    {"gemm",
     [](G g, X x) {
         return dense(g, x, {{"alpha", 1.f}, {"beta", 1.f}});
     },
     {4, 14}},
    {"gemm with factors",
     [](G g, X x) {
         // Spelling out factors of 1, as the form above does, has to load; a real factor has to be
         // refused.
         return dense(g, x, {{"alpha", 2.f}});
     },
     {}},
    {"mean over axes given as an operand",
     [](G g, X x) {
         return g.node("ReduceMean", {x, g.integers({-1, -2})}, {}, {{"noop_with_empty_axes", 0}});
     },
     {3.75f},
     18},
    {"size worked out from a shape",
     [](G g, X x) {
         const std::string shape = g.node("Shape", {x}, {}).name;
         // Batch and channels, {1, 1}, are cut from the shape and joined with the new height and
         // width to {1, 1, 1, 2}. At half the width the samples fall at 0.5 and 2.5, so 1.5 and 6,
         // then doubled by the last node.
         const std::string head =
             g.node("Slice", {shape, g.integers({0}), g.integers({2}), g.integers({0})}, {}).name;
         const std::string sizes =
             g.node("Concat", {head, g.integers({1, 2})}, {}, {{"axis", 0}}).name;
         return g.node("Resize", {x, "", "", sizes}, {1, 2, 1}, {{"mode", "linear"}}) * 2;
     },
     {3, 12}},
    {"padding worked out from a list", padFromTheLastAxis, {0, 1, 2, 4, 8, 0, 0}},
    {"slice worked out from a shape", [](G g, X x) { return sliceByWidth(g, x, 2); }, {4, 8}},
    {"size divided by zero", [](G g, X x) { return sliceByWidth(g, x, 0); }, {}},
    {"sum over axes given as an operand",
     [](G g, X x) {
         return g.node("ReduceSum", {x, g.integers({2, 3})}, {});
     },
     {15}},
    {"axes squeezed out",
     [](G g, X x) {
         return g.node("Squeeze", {x, g.integers({-2, 1})}, Shape::flat(4));
     },
     kInput},
    {"scale that gives no whole size",
     [](G g, X x) {
         return scale(g, x, 1.4f, 5, {{"mode", "linear"}});
     },
     {}},
    {"such a scale that picks other pixels",
     [](G g, X x) {
         // By the given factor, output pixel 3 reads 3 / 1.7 = 1.76, so pixel 1. By the ratio of
         // the whole sizes it would read 3 * 4 / 6 = 2, so pixel 2.
         return scale(
             g, x, 1.7f, 6,
             {{"coordinate_transformation_mode", "asymmetric"}, {"nearest_mode", "floor"}});
     },
     {}},
    {"symmetric half pixel",
     [](G g, X x) { return stretch(g, x, 8, "linear", "half_pixel_symmetric"); },
     {1, 1.25f, 1.75f, 2.5f, 3.5f, 5, 7, 8},
     19},
    {"shared weights",
     [](G g, X x) {
         // The weights reach the Conv through an Identity node instead of being its operand
         // directly.
         return g.node("Conv", {x, g.node("Identity", {g.weights({1, 1, 1, 1}, {2})}, {}).name},
                       kRow);
     },
     {2, 4, 8, 16}},
    {"restatements of two kinds in one graph",
     [](G g, X x) {
         // The input is positive, so the slopes leave it alone. Less 3 it is {-2, -1, 1, 5}, and
         // the larger of that and its negative is the absolute value, {2, 1, 1, 5}.
         const Tensor sloped = g.node("PRelu", {x, g.weights({4}, {1, 2, 3, 4})}, kRow);
         const std::string list = step(g, "Reshape", {(sloped - 3).name, g.integers({4})});
         const std::string largest = step(g, "Max", {list, step(g, "Neg", {list})});
         return g.node("Reshape", {largest, g.integers({1, 4})}, Shape::flat(4));
     },
     {2, 1, 1, 5}},
    {"numbers of Constant nodes",
     [](G g, X x) {
         const std::string half = step(g, "Constant", {}, {{"value_float", 0.5f}});
         const std::string dims = step(g, "Constant", {}, {{"value_ints", Ints{1, 4}}});
         return g.node("Reshape", {g.node("Add", {x, half}, kRow).name, dims}, Shape::flat(4));
     },
     {1.5f, 2.5f, 4.5f, 8.5f}},
    {"hard swish",
     [](G g, X x) { return g.node("HardSwish", {x}, kRow); },
     {0.66667f, 1.66667f, 4, 8},
     14},
    {"dilated deconv",
     [](G g, X x) {
         // With the weights two apart, the pixels spread to places i and i + 2 and overlap in the
         // middle: place 2 gets 4 + 10 * 1 = 14, place 3 gets 8 + 10 * 2 = 28.
         return convolve(g, x, "ConvTranspose", 6, {{"dilations", Ints{1, 2}}});
     },
     {1, 2, 14, 28, 40, 80}},
    {"deconv to an output shape",
     [](G g, X x) {
         // Stride and kernel give 2 * 3 + 2 = 8 values. The ninth that the shape asks for is added
         // behind them and stays 0.
         return convolve(g, x, "ConvTranspose", 9,
                         {{"strides", Ints{1, 2}}, {"output_shape", Ints{1, 9}}});
     },
     {1, 10, 2, 20, 4, 40, 8, 80, 0}},
    {"deconv padded before, unevenly",
     [](G g, X x) {
         // The full result has 2 * 3 + 3 = 9 values, 1 10 102 20 204 40 408 80 800, one more than
         // 4 * 2. SAME_LOWER cuts it from the front; cutting at the end would start with 1 and
         // lose the 800.
         return g.node("ConvTranspose", {x, g.weights({1, 1, 1, 3}, {1, 10, 100})}, {1, 8, 1},
                       {{"strides", Ints{1, 2}}, {"auto_pad", "SAME_LOWER"}});
     },
     {10, 102, 20, 204, 40, 408, 80, 800}},
    {"pooling that drops a window starting past the input",
     [](G g, X x) {
         // Padded, the row is 6 wide, and rounding up asks for a third window at place 6, past the
         // end. ONNX drops such a window, which leaves {1, 8}.
         return pool(g, x, "MaxPool", 2,
                     {{"strides", Ints{1, 3}}, {"pads", Ints{0, 1, 0, 1}}, {"ceil_mode", 1}});
     },
     {1, 8}},
    {"sum over an empty list of axes",
     [](G g, X x) {
         // An empty list of axes means the whole shape, unless `noop_with_empty_axes` is set, as
         // in the next form, where the input passes unchanged.
         return g.node("ReduceSum", {x, g.integers({})}, {});
     },
     {15}},
    {"no sum over an empty list of axes",
     [](G g, X x) {
         return g.node("ReduceSum", {x, g.integers({})}, kRow, {{"noop_with_empty_axes", 1}});
     },
     kInput},
    {"gemm with one bias for all",
     [](G g, X x) {
         const Tensor row = flatten({&g, x, kRow});
         return g.node("Gemm",
                       {row.name, g.weights({4, 2}, {1, 0, 1, 0, 0, 1, 0, 1}), g.weights({}, {5})},
                       Shape::flat(2));
     },
     {8, 17}},
    {"lists joined on the last axis",
     [](G g, X x) {
         const std::string list = step(g, "Reshape", {x, g.integers({4})});
         const std::string both = step(g, "Concat", {list, list}, {{"axis", -1}});
         return g.node("Reshape", {both, g.integers({1, 8})}, Shape::flat(8));
     },
     {1, 2, 4, 8, 1, 2, 4, 8}},
    {"sum of lists", [](G g, X x) { return ofLists(g, x, "Sum", "aba"); }, {5, 6, 10, 18}},
    {"largest of lists", [](G g, X x) { return ofLists(g, x, "Max"); }, {3, 2, 4, 8}},
    {"smallest of lists", [](G g, X x) { return ofLists(g, x, "Min", "bab"); }, {1, 2, 2, 2}},
    {"sum of two lists", [](G g, X x) { return ofLists(g, x, "Add"); }, {4, 4, 6, 10}},
    {"difference of lists", [](G g, X x) { return ofLists(g, x, "Sub", "ba"); }, {2, 0, -2, -6}},
    {"product of lists", [](G g, X x) { return ofLists(g, x, "Mul"); }, {3, 4, 8, 16}},
    {"quotient of lists", [](G g, X x) { return ofLists(g, x, "Div"); }, {1 / 3.f, 1, 2, 4}},
    {"list less a list of one",
     [](G g, X x) {
         // Reshaped to a list of one element, whereas the next form subtracts a number without
         // axes. Both take 8 from the whole list.
         const std::string largest = step(g, "ReduceMax", {x}, {{"keepdims", 1}});
         return listOut(
             g, step(g, "Sub", {listOf(g, x), step(g, "Reshape", {largest, g.integers({1})})}));
     },
     {-7, -6, -4, 0}},
    {"list less a number",
     [](G g, X x) {
         return listOut(g, step(g, "Sub", {listOf(g, x), numberOf(g, x, "ReduceMax")}));
     },
     {-7, -6, -4, 0}},
    {"quotient of numbers",
     [](G g, X x) {
         const std::string sum = numberOf(g, x, "ReduceSum");
         const std::string quotient = step(g, "Div", {sum, numberOf(g, x, "ReduceMax")});
         return g.node("Reshape", {quotient, g.integers({1, 1})}, Shape::flat(1));
     },
     {1.875f}},
    {"image divided by its largest element",
     [](G g, X x) {
         return g.node("Div", {x, numberOf(g, x, "ReduceMax")}, kRow);
     },
     {0.125f, 0.25f, 0.5f, 1}},
    {"image times a quotient of numbers",
     [](G g, X x) {
         const std::string sum = numberOf(g, x, "ReduceSum");
         return g.node("Mul", {x, step(g, "Div", {sum, numberOf(g, x, "ReduceMax")})}, kRow);
     },
     {1.875f, 3.75f, 7.5f, 15}},
    {"weights divided by a list",
     [](G g, X x) {
         return listOut(g, step(g, "Div", {g.weights({4}, {2, 2, 2, 2}), listOf(g, x)}));
     },
     {2, 1, 0.5f, 0.25f}},
    {"gate of one channel",
     [](G g, X x) {
         return g.node("Mul", {x, step(g, "GlobalAveragePool", {x})}, kRow);
     },
     {3.75f, 7.5f, 15, 30}},
    {"largest of one operand", [](G g, X x) { return g.node("Max", {x}, kRow); }, kInput},
    {"sum of one operand", [](G g, X x) { return g.node("Sum", {x}, kRow); }, kInput},
    // OpenCV leaves the result of a Concat of one input as the memory was.
    {"concatenation of one operand",
     [](G g, X x) { return g.node("Concat", {x}, kRow, {{"axis", 1}}); }, kInput},
    {"smallest of one weights operand",
     [](G g, X x) {
         return g.node("Add", {x, step(g, "Min", {g.weights({4}, {1, 0, 1, 0})})}, kRow);
     },
     {2, 2, 5, 8}},
    {"power of negative bases",
     [](G g, X x) { return power(g, x, g.weights({}, {3})); },
     {-1, -8, -64, -512}},
    {"powers along the width",
     [](G g, X x) {
         // Exponents differ from pixel to pixel: -1 cubed, -2 squared, the root of -4, which is
         // NaN, and -8 to the power of 0.
         return power(g, x, g.weights({4}, {3, 2, 0.5f, 0}));
     },
     {-1, 4, NAN, 1}},
    {"powers in two runs",
     [](G g, X x) {
         // Two neighbouring exponents of -1, then two of 2: 1 / -1, 1 / -2, 16 and 64.
         return power(g, x, g.weights({1, 1, 1, 4}, {-1, -1, 2, 2}));
     },
     {-1, -0.5f, 16, 64}},
    {"whole powers",
     [](G g, X x) {
         return power(g, x, g.integers({1, 2, 3, 1}));
     },
     {-1, 4, -64, -8}},
    {"powers of a list",
     [](G g, X x) {
         return listOut(g, step(g, "Pow", {listOf(g, x), g.weights({4}, {2, 2, 2, 2})}));
     },
     {1, 4, 16, 64}},
    {"slice of axes counted from the end, with a gap",
     [](G g, X x) {
         // Axis -4 is the batch and -1 the width; channels and height lie between them and are not
         // named. Pixels 1 and 2 remain.
         return g.node("Slice", {x, g.integers({0, 1}), g.integers({1, 3}), g.integers({-4, -1})},
                       {1, 2, 1});
     },
     {2, 4}},
};

TEST(ExportedGraphs, AttributesAreHonouredOrRefused) {
    // The importer treats the files of one producer differently.
    for (const char* producer : {"pytorch", "other"}) {
        for (const Form& form : kForms) {
            SCOPED_TRACE(testing::Message() << form.name << ", by " << producer);
            Graph graph({.opset = form.opset});
            // Built anew for both producers, as building adds nodes to the graph.
            graph.output("out", form.build(graph, graph.input("in", kRow).name));
            onnx::ModelProto model;
            ASSERT_TRUE(model.ParseFromString(graph.serialize()));
            model.set_producer_name(producer);
            const std::string bytes = model.SerializeAsString();

            LogCapture log;
            Net net;
            // An EXPECT, so that one failing form does not hide those after it. A form without
            // expected values has to be refused with code 3.
            EXPECT_EQ(net.load(descOf(bytes)), form.expected.empty() ? 3 : 0) << log.take();
            // Should a form that must be refused load after all, its output is also compared with
            // an empty list and fails by its length.
            if (net.isLoaded()) {
                // An ordinary float comparison would fail on the NaN of "powers along the width",
                // as NaN differs from itself.
                EXPECT_THAT(infer(net, kInput),
                            Pointwise(NanSensitiveFloatNear(1e-4f), form.expected));
            }
        }
    }
}

// Splits {1, 2, 4, 8} into {1} and {2, 4, 8} and joins them the other way round, so that equal
// halves or swapped parts would show in {2, 4, 8, 1}.
TEST(ExportedGraphs, SplitKeepsItsUnequalParts) {
    // On a list, OpenCV counts an axis from the end in its own layout of two axes.
    for (const bool isList : {false, true}) {
        SCOPED_TRACE(isList ? "list" : "image");
        Graph graph;
        std::string x = graph.input("in", kRow).name;
        const int axis = isList ? -1 : 3;
        if (isList) {
            x = step(graph, "Reshape", {x, graph.integers({4})});
        }
        const std::string head =
            step(graph, "Split", {x, graph.integers({1, 3})}, {{"axis", axis}});
        // No node yields "tail" yet. `step` gives back a single name, so the second output of the
        // Split is added below, in the parsed model; without it this operand would dangle.
        const std::string joined = step(graph, "Concat", {"tail", head}, {{"axis", axis}});
        graph.output("out", graph.node("Reshape", {joined, graph.integers({1, 1, 1, 4})}, kRow));
        onnx::ModelProto model;
        ASSERT_TRUE(model.ParseFromString(graph.serialize()));
        for (onnx::NodeProto& node : *model.mutable_graph()->mutable_node()) {
            if (node.op_type() == "Split") {
                node.add_output("tail");
            }
        }
        const std::string bytes = model.SerializeAsString();
        Net net;
        ASSERT_EQ(net.load(descOf(bytes)), 0);
        EXPECT_EQ(infer(net, kInput), (Values{2, 4, 8, 1}));
    }
}

TEST(ExportedGraphs, AnInputThatNothingReadsStillHasItsBuffer) {
    // The unread inputs are tried both as floats and as quantized bytes, as their buffers must
    // report the type too.
    for (const Encoding encoding : {f32(), u8(0.5f, 3)}) {
        Graph graph;
        graph.input("before", {2, 3, 1}, encoding);
        graph.output("out", graph.input("in", kRow) * 2);
        graph.input("after", kRow, encoding);
        const std::string bytes = graph.serialize();
        ModelDesc desc = descOf(bytes);
        // Asks for the unread input by name, behind the name that descOf has put in. That order is
        // why its buffer is at index 1 below. "after" is declared in the model but not asked for.
        desc.iNodeNames[desc.iNodeNum++] = "before";

        Net net;
        ASSERT_EQ(net.load(desc), 0);
        const qel::POKTBuff& unread = net.getIBuffs().at(1);
        EXPECT_EQ(unread.buffWid, 3);
        EXPECT_EQ(unread.buffType, encoding.type);
        // The unread buffer must not shift the data of the input that is read.
        EXPECT_EQ(infer(net, kInput), (Values{2, 4, 8, 16}));
    }
}

// ---- Names -------------------------------------------------------------------------------------

/// Exercises each step that adds values, weights or nodes: PRelu slopes laid out per channel,
/// arithmetic on lists, a cast of a computed value, the weights of a Gemm turned, and operands
/// brought to a common shape.
std::string everyAddingStep() {
    Graph g;
    // {-2, -1, 1, 5}: the negative pixels are what the slopes act on, giving {-2, -2, 1, 5}, whose
    // absolute values are {2, 2, 1, 5}.
    const Tensor x = g.input("in", kRow) - 3;
    const Tensor sloped = g.node("PRelu", {x.name, g.weights({4}, {1, 2, 3, 4})}, kRow);
    const std::string list = step(g, "Reshape", {sloped.name, g.integers({4})});
    const std::string largest = step(g, "Max", {list, step(g, "Neg", {list})});
    const std::string scaled = step(g, "Mul", {largest, g.weights({}, {0.7f})});
    // The way through INT32 cuts off fractions: {1.4, 1.4, 0.7, 3.5} becomes {1, 1, 0, 3}. Without
    // the casts the numbers below would all differ.
    const std::string whole =
        step(g, "Cast", {step(g, "Cast", {scaled}, {{"to", int{onnx::TensorProto::INT32}}})},
             {{"to", int{onnx::TensorProto::FLOAT}}});
    const std::string row = step(g, "Reshape", {whole, g.integers({1, 4})});
    const std::string mixed =
        step(g, "Gemm", {row, g.weights({4, 4}, {1, 0, 0, 1, 0, 2, 0, 0, 0, 0, 3, 0, 1, 0, 0, 4})});
    const std::string across = step(g, "Reshape", {mixed, g.integers({1, 1, 1, 4})});
    const std::string down = step(g, "Reshape", {whole, g.integers({1, 1, 4, 1})});
    // A row {4, 2, 0, 13} and a column {1, 1, 0, 3} spread to four by four, so the first line is
    // {5, 3, 1, 14} and the last {7, 5, 3, 16}.
    g.output("out", g.node("Add", {across, down}, {4, 4, 1}));
    return g.serialize();
}

/// Two Gemms whose weights the engine turns, so that taking one for the other gives other numbers.
std::string twoGemms() {
    Graph g;
    const std::string x = flatten(g.input("in", kRow)).name;
    // Turns {1, 2, 4, 8} into {9, 4, 12, 33}. The second Gemm swaps neighbours in pairs, to {4, 9,
    // 33, 12}.
    const std::string first =
        step(g, "Gemm", {x, g.weights({4, 4}, {1, 0, 0, 1, 0, 2, 0, 0, 0, 0, 3, 0, 1, 0, 0, 4})});
    g.output(
        "out",
        g.node("Gemm", {first, g.weights({4, 4}, {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0})},
               Shape::flat(4)));
    return g.serialize();
}

/// Every name of the file but those of its input and output, as `rename` gives it.
std::string renamed(const std::string& bytes, const std::function<std::string(int)>& rename) {
    onnx::ModelProto model;
    model.ParseFromString(bytes);
    onnx::GraphProto& graph = *model.mutable_graph();
    // Names entered beforehand keep themselves. The empty one marks an operand left out and must
    // stay empty, or the node would read a value that does not exist.
    std::map<std::string, std::string> names{{"in", "in"}, {"out", "out"}, {"", ""}};
    const auto name = [&](const std::string& old) {
        // An old name gets its new one at first sight and the same one from then on, which keeps
        // the edges of the graph. Numbers start at 1, as three names are in the map already; a
        // name made for a known entry is dropped.
        return names.try_emplace(old, rename(static_cast<int>(names.size()) - 2)).first->second;
    };
    for (onnx::TensorProto& tensor : *graph.mutable_initializer()) {
        tensor.set_name(name(tensor.name()));
    }
    for (onnx::NodeProto& node : *graph.mutable_node()) {
        // Edges go by the names of values, so the name of a node need not enter the map.
        node.set_name(rename(static_cast<int>(names.size())));
        for (std::string& value : *node.mutable_input()) {
            value = name(value);
        }
        for (std::string& value : *node.mutable_output()) {
            value = name(value);
        }
        for (onnx::AttributeProto& attribute : *node.mutable_attribute()) {
            if (attribute.has_t()) {
                attribute.mutable_t()->clear_name();
            }
        }
    }
    // These entries still carry the old names and would describe values that no longer exist.
    graph.clear_value_info();
    return model.SerializeAsString();
}

TEST(ExportedGraphs, NamesLikeTheEnginesOwnChangeNothing) {
    const std::pair<std::string, Values> graphs[] = {
        {everyAddingStep(), {5, 3, 1, 14, 5, 3, 1, 14, 4, 2, 0, 13, 7, 5, 3, 16}},
        {twoGemms(), {4, 9, 33, 12}},
    };
    const char* purposes[] = {"added weights", "lifted", "arithmetic",
                              "broadcast",     "cast",   "restated"};
    // The plain naming, "v1" and so on, shows that renaming by itself leaves the results alone.
    std::vector<std::function<std::string(int)>> namings{
        [](int i) { return "v" + std::to_string(i); }};
    for (const char* purpose : purposes) {
        // `purpose` is captured by value, since the function outlives the loop variable. The names
        // come out as "1 (cast)".
        namings.emplace_back([purpose](int i) { return std::to_string(i) + " (" + purpose + ")"; });
    }
    // Mixes the purposes within one graph by number: 1 is "lifted", 2 "arithmetic", 6 "added
    // weights" again.
    namings.emplace_back(
        [&](int i) { return std::to_string(i) + " (" + purposes[i % std::size(purposes)] + ")"; });
    for (const auto& [plain, expected] : graphs) {
        for (const auto& naming : namings) {
            SCOPED_TRACE(naming(1));
            const std::string bytes = renamed(plain, naming);
            LogCapture log;
            Net net;
            EXPECT_EQ(net.load(descOf(bytes)), 0) << log.take();
            if (net.isLoaded()) {
                EXPECT_THAT(infer(net, kInput), Pointwise(FloatNear(1e-5f), expected));
            }
        }
    }
}

// ---- Shapes left free --------------------------------------------------------------------------

struct FreePadding {
    const char* mode;
    Ints list;  ///< as PyTorch gives it: left, right, top, bottom
    // Height, width and channels after padding the 2 by 3 input: {2, 1, 1, 0} gives 2 + 1 + 0 = 3
    // by 3 + 2 + 1 = 6. The test compares it with what the engine infers.
    Shape shape;
    Values expected;
    Encoding out = f32();
};

// Rows {1, 2, 3} and {4, 5, 6}. Reflecting leaves out the edge itself: two to the left and one to
// the right of the first row give 3 2 1 2 3 2.
const Values kTwoRows{1, 2, 3, 4, 5, 6};

// PyTorch leaves the output's dimensions free behind paddings that it works out, as in a Conv's
// padding_mode or F.pad.
const FreePadding kFreePaddings[] = {
    {"reflect", {2, 1, 1, 0}, {3, 6, 1}, {6, 5, 4, 5, 6, 5, 3, 2, 1, 2, 3, 2, 6, 5, 4, 5, 6, 5}},
    {"edge", {0, 2, 0, 1}, {3, 5, 1}, {1, 2, 3, 3, 3, 4, 5, 6, 6, 6, 4, 5, 6, 6, 6}},
    {"constant", {1, 0, 1, 1}, {4, 4, 1}, {7, 7, 7, 7, 7, 1, 2, 3, 7, 4, 5, 6, 7, 7, 7, 7}},
    {"reflect", {1, 1, 0, 1}, {3, 5, 1}, {2, 1, 2, 3, 2, 5, 4, 5, 6, 5, 2, 1, 2, 3, 2}, u8(0.5f)},
};

/// A model whose output's dimensions are all free.
std::string freedOutput(const Graph& graph) {
    onnx::ModelProto model;
    model.ParseFromString(graph.serialize());
    auto& dims = *model.mutable_graph()
                      ->mutable_output(0)
                      ->mutable_type()
                      ->mutable_tensor_type()
                      ->mutable_shape()
                      ->mutable_dim();
    for (int i = 0; i < dims.size(); ++i) {
        // A dimension holds either a number or a name, so setting the name removes the number. The
        // names differ by axis, as a shared one would declare the sizes equal.
        dims[i].set_dim_param("Pad_dim_" + std::to_string(i));
    }
    return model.SerializeAsString();
}

TEST(ExportedGraphs, AnOutputShapeLeftFreeIsInferred) {
    for (const FreePadding& padding : kFreePaddings) {
        SCOPED_TRACE(testing::Message() << padding.mode << testing::PrintToString(padding.list));
        Graph graph;
        const std::string x = graph.input("in", {2, 3, 1}).name;
        // The fill of 7 does not occur in the input. The other modes take no value, so the operand
        // is left out.
        const std::string value =
            padding.mode == std::string("constant") ? graph.weights({}, {7}) : "";
        graph.output("out",
                     graph.node("Pad", {x, padsFromTheLastAxis(graph, padding.list), value},
                                padding.shape, {{"mode", padding.mode}}),
                     padding.out);
        const std::string bytes = freedOutput(graph);

        Net net;
        ASSERT_EQ(net.load(descOf(bytes)), 0);
        const qel::POKTBuff& out = net.getOBuffs().at(0);
        // The sizes must be known once the model is loaded, before the first run.
        EXPECT_EQ(std::tie(out.buffHei, out.buffWid, out.chanNum, out.buffType),
                  std::tie(padding.shape.height, padding.shape.width, padding.shape.channels,
                           padding.out.type));
        if (padding.out.type == qel::kBuffFloat32) {
            EXPECT_EQ(infer(net, kTwoRows), padding.expected);
        } else {
            std::vector<uint8_t> expected;
            for (const float v : padding.expected) {
                // The stored byte is the value divided by the scale: at 0.5, a 3 is stored as 6.
                expected.push_back(static_cast<uint8_t>(v / padding.out.scale));
            }
            EXPECT_EQ((infer<uint8_t>(net, kTwoRows)), expected);
        }
    }
}

TEST(ExportedGraphs, AnOutputShapeThatNoInputFixesIsRefused) {
    Graph graph;
    const std::string x = graph.input("in", {2, 3, 1}).name;
    const std::string pads = graph.integers({0, 0, 0, 1, 0, 0, 0, 1});
    // Shape inference does not follow a Max.
    graph.output("out", graph.node("Pad", {x, step(graph, "Max", {pads, pads})}, {2, 4, 1}));
    LogCapture log;
    EXPECT_EQ(Net().load(descOf(freedOutput(graph))), 3);
    EXPECT_THAT(log.take(),
                testing::HasSubstr("the shape of 'out' is left free and cannot be worked out at "
                                   "load; export it with fixed shapes"));
}

// ---- Node order --------------------------------------------------------------------------------

// Tools that join the pieces of a graph may write a node before those whose results it reads.
TEST(ExportedGraphs, NodesOutOfOrderComputeAsInOrder) {
    const std::string inOrder = mobileModel();
    onnx::ModelProto model;
    ASSERT_TRUE(model.ParseFromString(inOrder));
    auto& nodes = *model.mutable_graph()->mutable_node();
    // In a chain, this puts a node before the one whose result it reads.
    std::reverse(nodes.begin(), nodes.end());
    const std::string reversed = model.SerializeAsString();

    std::vector<uint8_t> input(8 * 8 * 3);
    // 192 bytes counting from 0 to 191, so none wraps round.
    std::iota(input.begin(), input.end(), uint8_t{0});
    Net expected;
    Net net;
    ASSERT_EQ(expected.load(descOf(inOrder)), 0);
    ASSERT_EQ(net.load(descOf(reversed)), 0);
    // Compared with the engine's own result for the original order, and exactly, since the same
    // nodes compute both. The extra parentheses keep the comma between the template arguments from
    // splitting the macro's arguments.
    EXPECT_EQ((infer<float, uint8_t>(net, input)), (infer<float, uint8_t>(expected, input)));
}

}  // namespace
}  // namespace zarn::test
