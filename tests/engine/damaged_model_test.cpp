/*
 * Gives the loader models that it has to turn down, and checks both the return value 3 and the
 * reason in the log. One table edits a parsed copy of a working model, another builds small graphs
 * from scratch, and the later tests write odd names, huge sizes, raw protobuf bytes, bad paths and
 * flipped bits. After a load, the test takes the captured log and matches it whole against one
 * pattern, so a reason has to be taken before the next load adds its own. Most checks also look
 * for a part of the reason, which has to match to the letter.
 */
#include <sys/stat.h>

#include <functional>
#include <random>

#include <gmock/gmock.h>
#include <onnx/onnx_pb.h>

#include "mobile_model.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "test_net.h"

namespace zarn::test {
namespace {

using testing::HasSubstr;
using testing::MatchesRegex;
using G = onnx::GraphProto&;

/// The engine's reason on one line, and then only the library's own messages.
const auto kOneReason =
    MatchesRegex("(I/[^\n]*\n)?E/POKT: cannot load model [^\n]*\n(E/QEL_ZARN[^\n]*\n)+");

// Finds the first node of that type, so where a graph has several Conv nodes the others stay as
// they are. The graph must hold one, since the search result is dereferenced as it stands. The
// reference points into the graph, and an edit through it is an edit of the model.
onnx::NodeProto& nodeOf(G graph, const std::string& op) {
    auto& nodes = *graph.mutable_node();
    return *std::find_if(nodes.begin(), nodes.end(), [&](auto& n) { return n.op_type() == op; });
}

// Goes from the node's input name to the initializer of that name. The operand therefore has to be
// stored as an initializer, not computed or given by a Constant node, and an edit reaches every
// node that reads the same tensor.
onnx::TensorProto& operandOf(G graph, const std::string& op, int operand) {
    const std::string& name = nodeOf(graph, op).input(operand);
    auto& tensors = *graph.mutable_initializer();
    return *std::find_if(tensors.begin(), tensors.end(), [&](auto& t) { return t.name() == name; });
}

// The attribute has to be written out in the node: one left to its ONNX default is not in the list
// to be found.
onnx::AttributeProto& attributeOf(G graph, const std::string& op, const std::string& name) {
    auto& attributes = *nodeOf(graph, op).mutable_attribute();
    return *std::find_if(attributes.begin(), attributes.end(),
                         [&](auto& a) { return a.name() == name; });
}

// The type and the shape are created if they are missing, but the axis has to exist already.
onnx::TensorShapeProto::Dimension& dimOf(onnx::ValueInfoProto* info, int axis) {
    return *info->mutable_type()->mutable_tensor_type()->mutable_shape()->mutable_dim(axis);
}

// Rewires by name and copies no data: afterwards both nodes read the same value. This works for a
// computed value as well as for weights, as the entry that makes Conv take its own input for its
// weights shows.
void borrowOperand(G graph, const char* op, int operand, const char* fromOp, int fromOperand) {
    nodeOf(graph, op).set_input(operand, nodeOf(graph, fromOp).input(fromOperand));
}

// The reason is a part of the expected log line, and the function edits the graph in place.
struct Damage {
    const char* reason;
    std::function<void(G)> apply;
};

// An entry breaks one thing and leaves the rest of the model as it was, so that the reason can be
// told from others. For example, the weights of shape [2,3,3,3] hold 2*3*3*3 = 54 floats, or 216
// bytes; setting the first dimension to 20000 asks for 540000 values while the 216 bytes stay.
const Damage kDamages[] = {
    // Outside the format.
    {"'in' has a free dimension", [](G g) { dimOf(g.mutable_input(0), 2).set_dim_param("h"); }},
    {"'in' has a dimension of 0, so it holds nothing",
     [](G g) { dimOf(g.mutable_input(0), 2).set_dim_value(0); }},
    {"'in' has the shape [2,3,8,8], but",
     [](G g) { dimOf(g.mutable_input(0), 0).set_dim_value(2); }},
    {"do not fit each other or those that the file declares; ONNX shape inference says: ",
     [](G g) { dimOf(g.mutable_output(1), 1).set_dim_value(3); }},
    {"do not fit each other or those that the file declares at Identity node 'tail'; ONNX shape "
     "inference says: ",
     [](G g) {
         // The edit is that of the entry before, but the node now has a name, and the message is
         // expected to say where the shapes part.
         nodeOf(g, "Identity").set_name("tail");
         dimOf(g.mutable_output(1), 1).set_dim_value(3);
     }},
    {"the integer input 'in' feeds DequantizeLinear node '2#' and Relu node '17#'; the runtime "
     "takes an integer input that feeds one DequantizeLinear node only",
     [](G g) { nodeOf(g, "Relu").set_input(0, "in"); }},
    {"the scale of 'mask' is 0; the runtime takes a positive number",
     [](G g) { operandOf(g, "QuantizeLinear", 1).set_raw_data(std::string(4, 0)); }},
    {"operand 1 ('x_scale') of DequantizeLinear node '2#' has the shape [3], one per axis; the "
     "runtime takes one for the whole tensor",
     [](G g) {
         // The scale had no dimensions, so this makes its shape [3]. The data grows with it to 12
         // bytes, three floats of 4 bytes, and bytes of 1 give tiny positive numbers. Size and
         // sign thus stay valid, and the shape alone is at fault.
         operandOf(g, "DequantizeLinear", 1).add_dims(3);
         operandOf(g, "DequantizeLinear", 1).set_raw_data(std::string(12, 1));
     }},
    {"the zero point of 'in' is 256, outside the range of UINT8",
     [](G g) { operandOf(g, "DequantizeLinear", 2).set_int32_data(0, 256); }},
    {"operand 2 ('x_zero_point') of DequantizeLinear node '2#' is of type INT32, but it must be "
     "UINT8, the type of 'in'",
     [](G g) { operandOf(g, "DequantizeLinear", 2).set_data_type(onnx::TensorProto::INT32); }},
    {"external file",
     [](G g) { operandOf(g, "Conv", 1).set_data_location(onnx::TensorProto::EXTERNAL); }},
    {"lacks the operator of Hardmax", [](G g) { nodeOf(g, "Relu").set_op_type("Hardmax"); }},
    // What the libraries below would take on trust.
    {"the weights '3#' hold 216 bytes, but their dimensions [20000,3,3,3] need 540000 values of "
     "4 bytes",
     [](G g) { operandOf(g, "Conv", 1).set_dims(0, 20000); }},
    {"'strides' of Conv node '5#' is [0,2]; the runtime takes 1 to 16384 in each place",
     [](G g) { attributeOf(g, "Conv", "strides").set_ints(0, 0); }},
    {"the weights of Conv node '5#' have the shape [2,3,3,3], and its input [1,3,8,8], but its "
     "kernel_shape is [4,3]",
     [](G g) { attributeOf(g, "Conv", "kernel_shape").set_ints(0, 4); }},
    {"operand 3 ('input_mean') of BatchNormalization node '10#' has the shape [2,3,3,3], but the "
     "channels of its input number 2",
     [](G g) { borrowOperand(g, "BatchNormalization", 3, "Conv", 1); }},
    {"the weights of ConvTranspose node",
     [](G g) { borrowOperand(g, "ConvTranspose", 1, "Conv", 2); }},
    {"operand 0 ('X') of Relu node '17#' does not come from an input; the runtime takes a Relu "
     "only of a value computed from an input",
     [](G g) { borrowOperand(g, "Relu", 0, "Conv", 1); }},
    {"operand 1 ('W') of Conv node '5#' is computed from an input; the runtime takes a constant "
     "there",
     [](G g) { borrowOperand(g, "Conv", 1, "Conv", 0); }},
    {"in a cycle", [](G g) { nodeOf(g, "Relu").set_input(0, "out"); }},
    {"reads 'nowhere', which is neither an input, nor weights, nor the result of a node",
     [](G g) { nodeOf(g, "Relu").set_input(0, "nowhere"); }},
    {"breaks a rule of the ONNX format; the ONNX checker says: ",
     [](G g) { attributeOf(g, "Conv", "strides").set_name("stride"); }},
    // Common in trained exports.
    {"are of type FLOAT16, which the runtime lacks; convert the model to float32",
     [](G g) { operandOf(g, "Conv", 1).set_data_type(onnx::TensorProto::FLOAT16); }},
    {"'in' is of type DOUBLE",
     [](G g) {
         // Changes the declared type of the graph's input alone; the nodes that read it are left
         // as they were.
         g.mutable_input(0)->mutable_type()->mutable_tensor_type()->set_elem_type(
             onnx::TensorProto::DOUBLE);
     }},
    {"'in' has the shape [1,3,8,1099511627776], which is too large; the runtime takes at most 6 "
     "dimensions and 2^27 elements in a tensor",
     [](G g) { dimOf(g.mutable_input(0), 3).set_dim_value(int64_t{1} << 40); }},
};

// One Net goes through the whole table, with an unload after each failed load, so the test also
// shows that a refusal leaves nothing behind that would disturb the next load.
TEST(DamagedModels, FailWithTheirReason) {
    const std::string whole = mobileModel();
    LogCapture log;
    Net net;
    for (const Damage& damage : kDamages) {
        // Parsed anew for each entry, because apply edits the graph in place and the damages would
        // otherwise add up.
        onnx::ModelProto model;
        ASSERT_TRUE(model.ParseFromString(whole));
        damage.apply(*model.mutable_graph());
        EXPECT_EQ(net.load(descOf(model.SerializeAsString())), 3) << damage.reason;
        EXPECT_THAT(log.take(), AllOf(kOneReason, HasSubstr(damage.reason)));
        net.unload();
    }
    // The undamaged bytes load in the same Net. Without this, a base model that fails by itself
    // could pass for a damaged one.
    EXPECT_EQ(net.load(descOf(whole)), 0);
}

// ---- Graphs that the runtime cannot compute ---------------------------------------------------
// Each is refused with the node, what it asks for and what the runtime takes, in place of a
// symptom or OpenCV's words alone.

using namespace models;
using B = Graph&;
using X = const Tensor&;

// The builder gets the graph and its input and returns the value that becomes the output. Shapes
// are in height, width, channel order: the default {1, 4, 1} is [1,1,1,4] in the messages, which
// count axes as ONNX does.
struct Refusal {
    const char* reason;
    std::function<models::Tensor(B, X)> build;
    Shape input{1, 4, 1};
};

// Hands back the name alone, as the callers want values of three axes, which a Shape of height,
// width and channels does not describe.
std::string reshaped(B g, X x, const Ints& dims) {
    return g.node("Reshape", {x.name, g.integers(dims)}, {}).name;
}

// Each Relu reads the one before it, so the chain adds one node per turn; a count of 0 gives x
// itself.
Tensor relus(X x, int count) {
    Tensor y = x;
    for (int i = 0; i < count; ++i) {
        y = relu(y);
    }
    return y;
}

/// A size worked out through floats: the width, doubled and rounded down.
Tensor resizeByFloats(B g, X x) {
    const std::string shape = g.node("Shape", {x.name}, {}).name;
    // Type 1 is FLOAT, which Floor needs, and type 7 further down is INT64, which the sizes of a
    // Resize must have. The detour through floats puts a Floor among the nodes that work out the
    // sizes, and that is the operator the expected reason names.
    const std::string width = g.node("Cast", {shape}, {}, {{"to", 1}}).name;
    const std::string floor = g.node("Floor", {(Tensor{&g, width} * 2).name}, {}).name;
    const std::string sizes = g.node("Cast", {floor}, {}, {{"to", 7}}).name;
    return g.node("Resize", {x.name, "", "", sizes}, {2, 8, 1});
}

// These graphs are meant to follow ONNX, unlike most of the damages: what is refused is a use that
// the runtime lacks or a need beyond its limits. Where a builder declares a result shape, it is
// the one that ONNX gives, so that a clash of shapes does not come up first.
const Refusal kRefusals[] = {
    {"it has 8194 nodes; the runtime takes at most 8192", [](B, X x) { return relus(x, 8193); }},
    {"'alpha' of Gemm node '2#' is 2; the runtime takes only 1",
     [](B g, X x) {
         // Gemm takes matrices, hence the flatten from [1,1,1,4] to [1,4]; times weights of [4,1]
         // that leaves one number.
         return g.node("Gemm", {flatten(x).name, g.weights({4, 1}, {1, 1, 1, 1})}, Shape::flat(1),
                       {{"alpha", 2.f}});
     }},
    {"'beta' of Gemm node '3#' is 0.5; the runtime takes only 1",
     [](B g, X x) {
         // Here a third operand is needed, because beta scales nothing else: without it the value
         // 0.5 would have no effect on the result.
         return g.node("Gemm",
                       {flatten(x).name, g.weights({4, 1}, {1, 1, 1, 1}), g.weights({1}, {1})},
                       Shape::flat(1), {{"beta", 0.5f}});
     }},
    {"operand 0 ('A') of MatMul node '1#' is a constant; the runtime takes a MatMul of a "
     "computed value by weights",
     [](B g, X x) {
         // Weights of [1,1,3,1] times the input of [1,1,1,4] give a valid [1,1,3,4]. The shapes
         // fit, and it is the order of constant and computed value that is refused.
         return g.node("MatMul", {g.weights({1, 1, 3, 1}, {1, 2, 3}), x.name}, {3, 4, 1});
     }},
    {"the runtime lacks the mode 'cubic' of Resize node '1#'; it takes 'nearest' and 'linear'",
     [](B g, X x) {
         return g.node("Resize", {x.name, "", g.weights({4}, {1, 1, 1, 2})}, {1, 8, 1},
                       {{"mode", "cubic"}});
     }},
    {"Gather node '1#' takes 3 indices at once on axis 3; the runtime takes one index per Gather",
     [](B g, X x) {
         return g.node("Gather", {x.name, g.integers({2, 1, 0})}, {1, 3, 1}, {{"axis", 3}});
     }},
    {"Slice node '4#' has the step -1 on axis 3; the runtime takes steps of 1 or more",
     [](B g, X x) {
         // Reverses the whole axis: from the last element, -1, backwards past the first. The end
         // has to lie far below zero, since an end of -1 would mean the last element again and
         // leave the result empty.
         return g.node(
             "Slice",
             {x.name, g.integers({-1}), g.integers({INT64_MIN}), g.integers({3}), g.integers({-1})},
             x.shape);
     }},
    {"ConvTranspose node '1#' has the pads [0,1] on axis 3 (from its auto_pad or output_shape); "
     "the runtime takes as much padding before as after, or more",
     [](B g, X x) {
         // Without padding the width would be 2 * (4 - 1) + 3 = 9, and SAME_UPPER asks for 4 * 2 =
         // 8. The one pixel too many is cut at the end, which gives the pads [0,1].
         return g.node("ConvTranspose", {x.name, g.weights({1, 1, 1, 3}, {1, 1, 1})}, {1, 8, 1},
                       {{"strides", Ints{1, 2}}, {"auto_pad", "SAME_UPPER"}});
     }},
    // A dilated kernel is spelled out with zeros between its taps, and held against the limits
    // before it is written.
    {"the kernel of ConvTranspose node '1#', spelled out with its dilations, would hold 268468225 "
     "elements; the runtime takes at most 6 dimensions and 2^27 elements in a tensor",
     [](B g, X x) {
         // Two taps 16384 apart span 16385 pixels, and 16385 * 16385 = 268468225 is beyond 2^27 =
         // 134217728. The pads of 8192 cut the result back to one pixel, so that input, weights
         // and output are all tiny and the spelled-out kernel alone is too large.
         return g.node("ConvTranspose", {x.name, g.weights({1, 1, 2, 2}, Values(4, 1))}, x.shape,
                       {{"dilations", Ints{16384, 16384}}, {"pads", Ints(4, 8192)}});
     },
     Shape{1, 1, 1}},
    {"the kernel of ConvTranspose node '1#', spelled out with its dilations, would hold 165482496 "
     "elements",
     [](B g, X x) {
         // One plane of the kernel is modest, 201 * 201 = 40401 elements. The 64 * 64 pairs of
         // channels take it to 165482496, so the limit has to count the channels too.
         return g.node("ConvTranspose", {x.name, g.weights({64, 64, 2, 2}, Values(16384, 1))},
                       {201, 201, 64}, {{"dilations", Ints{200, 200}}});
     },
     Shape{1, 1, 64}},
    // Behind scales that shape inference does not follow, only the runtime tells the shapes, and
    // a product of two computed values is counted by the sums that make each of its elements.
    {"elements in all and take 2.7e+11 multiplications; the runtime takes at most",
     [](B g, X x) {
         // A column gathered from weights and squeezed to a list, which OpenCV computes at import
         // and the load leaves to it.
         const std::string column =
             g.node("Gather", {g.weights({2, 2}, {1, 9, 1, 9}), g.integers({0})}, {}, {{"axis", 1}})
                 .name;
         // The gathered column has the shape [2,1], and a Concat with a list of two needs a list.
         const std::string ones = g.node("Squeeze", {column, g.integers({1})}, {}).name;
         const std::string scales =
             g.node("Concat", {g.weights({2}, {1, 1}), ones}, {}, {{"axis", 0}}).name;
         // The scales come out as [1,1,1,1], so the Resize changes nothing but hides the shape
         // from inference.
         const Tensor same = g.node("Resize", {x.name, "", scales}, {});
         const Tensor t = g.node("Transpose", {same.name}, {}, {{"perm", Ints{0, 1, 3, 2}}});
         // The result has 8192 * 8192 = 2^26 elements, which is within the limit for one tensor.
         // Each of them sums 4096 products, 2^38 or about 2.7e11 in all, so it is the count of
         // multiplications that refuses the model.
         return g.node("MatMul", {same.name, t.name}, {8192, 8192, 1});
     },
     Shape{8192, 4096, 1}},
    // A Concat may name one list of whole numbers any number of times.
    {"the operands of Concat node '1#', computed at load, would hold 134217792 elements",
     [](B g, X x) {
         const std::string list = g.integers(Ints(64, 1));
         // 2^27 / 64 + 1 = 2097153 mentions of a list of 64 numbers make 134217792 elements, one
         // list more than the limit. The list itself is stored once, so the size of the weights in
         // the file gives no hint of it.
         const Tensor sizes =
             g.node("Concat", std::vector(((1 << 27) >> 6) + 1, list), {}, {{"axis", 0}});
         return g.node("Resize", {x.name, "", "", sizes.name}, {});
     }},
    {"ConvTranspose node '3#' works over 1 axis; the runtime takes a ConvTranspose over two axes",
     [](B g, X x) {
         const std::string list = reshaped(g, x, {1, 1, 4});
         const std::string wide =
             g.node("ConvTranspose", {list, g.weights({1, 1, 2}, {1, 1})}, {}).name;
         // Four values under a kernel of two taps give five, brought back here to the four axes of
         // an image.
         return g.node("Reshape", {wide, g.integers({1, 1, 1, 5})}, {1, 5, 1});
     }},
    {"operand 1 ('B') of Mul node '3#' is a constant of the shape [2,1,2] for a result of "
     "[2,1,2]; the runtime takes such weights only where the first axis of the result is 1",
     [](B g, X x) {
         const std::string cube = reshaped(g, x, {2, 1, 2});
         const std::string scaled =
             g.node("Mul", {cube, g.weights({2, 1, 2}, {1, 2, 3, 4})}, {}).name;
         // The first axis of 2 exists only between the two Reshapes; input and output both keep a
         // batch of 1.
         return g.node("Reshape", {scaled, g.integers({1, 1, 1, 4})}, x.shape);
     }},
    {"operand 1 ('Y') of Pow node '1#' holds exponents of the shape [2,2], along 2 axes; the "
     "runtime takes one exponent, or exponents along one axis",
     [](B g, X x) {
         // The exponents fit the base of 2 x 2 element by element, but they differ along both
         // axes.
         return g.node("Pow", {x.name, g.weights({2, 2}, {1, 2, 3, 4})}, x.shape);
     },
     Shape{2, 2, 1}},
    {"operand 1 ('Y') of Pow node '4#' holds 4 exponents, and the shape of its base cannot be "
     "worked out at load; the runtime then takes one exponent: fold the sizes into constants",
     [](B g, X x) {
         // Shape inference does not follow a Max.
         const std::string pads = g.integers(Ints(8, 0));
         // Eight zeros are a begin and an end for each of four axes, so the Pad leaves x as it is.
         // What matters is that its pads are computed, which leaves the shape of the base of the
         // Pow open.
         const std::string padded =
             g.node("Pad", {x.name, g.node("Max", {pads, pads}, {}).name}, x.shape).name;
         return g.node("Pow", {padded, g.weights({4}, {1, 2, 3, 4})}, x.shape);
     }},
    {"operand 1 ('Y') of Pow node '1#', of [2,1,4], broadcasts the base of [1,1,1,4] to "
     "[1,2,1,4]; the runtime takes exponents that keep the shape of the base",
     [](B g, X x) {
         return g.node("Pow", {x.name, g.weights({2, 1, 4}, Values(8, 2))}, {1, 4, 2});
     }},
    {"the runtime lacks the operator of Floor node '4#', which works out operand 3 ('sizes') of "
     "Resize node '6#' from weights and shapes; export the model with that operand as a constant",
     resizeByFloats, Shape{1, 4, 1}},
    {"the result of Slice node '3#' has the shape [1,1,1,0], which holds nothing; the runtime "
     "takes no empty tensor",
     [](B g, X x) {
         // From 2 to 2 is an empty range. Joining it to x gives x again, so the output of the
         // graph is an ordinary tensor and the empty one appears only inside.
         const Tensor none = g.node(
             "Slice", {x.name, g.integers({2}), g.integers({2}), g.integers({3})}, {1, 0, 1});
         return g.node("Concat", {x.name, none.name}, x.shape, {{"axis", 3}});
     }},
    {"the last window of AveragePool node '0#' would start past its input (ceil_mode 1), which the "
     "runtime takes only where the padding does not count (count_include_pad 0)",
     [](B g, X x) {
         // With one pixel of padding on each side, windows start at 0, 3 and 6 of a padded width
         // of 6 if the count is rounded up. The input ends at 5, so ONNX drops the third window,
         // and the declared width is 2.
         return g.node("AveragePool", {x.name}, {1, 2, 1},
                       {{"kernel_shape", Ints{1, 2}},
                        {"strides", Ints{1, 3}},
                        {"pads", Ints{0, 1, 0, 1}},
                        {"ceil_mode", 1},
                        {"count_include_pad", 1}});
     }},
    {"operand 1 ('min') of Clip node '1#' has the shape [2]; the runtime takes one number there",
     [](B g, X x) {
         return g.node("Clip", {x.name, g.weights({2}, {0, 1})}, x.shape);
     }},
    {"ConvTranspose node '1#' lengthens its result by 3 on axis 3 (output_padding, or pads more "
     "before than after); the runtime takes less than the stride, 2",
     [](B g, X x) {
         // The width is 2 * (4 - 1) + 2 = 8, and the output padding of 3 makes it 11. The padding
         // is more than the stride of 2, which is what the reason objects to.
         return g.node("ConvTranspose", {x.name, g.weights({1, 1, 1, 2}, {1, 1})}, {1, 11, 1},
                       {{"strides", Ints{1, 2}}, {"output_padding", Ints{0, 3}}});
     }},
    // What only OpenCV finds: at import, in its shapes, and in the trial inference.
    {"the runtime lacks this use of Squeeze node '1#'; OpenCV says: node_proto.input_size() == 1 "
     "in function 'parseSqueeze'",
     [](B g, X x) {
         // The axes come as a second operand, the form of opset 13 on, while the quoted words of
         // OpenCV ask for a single input.
         const std::string one = g.node("Squeeze", {x.name, g.integers({0, 1, 2, 3})}, {}).name;
         return g.node("Reshape", {one, g.integers({1, 1})}, Shape::flat(1));
     },
     Shape{1, 1, 1}},
    {"the runtime lacks this use of Pad node '2#'; OpenCV says: Only spatial reflection padding is "
     "supported",
     [](B g, X x) {
         // Pads list the begins of all axes and then the ends, so places 1 and 5 add a channel
         // before and one after: 2 channels become 4. Reflection along channels is valid in ONNX
         // but not spatial.
         const Tensor padded = g.node("Pad", {relu(x).name, g.integers({0, 1, 0, 0, 0, 1, 0, 0})},
                                      {1, 4, 4}, {{"mode", "reflect"}});
         return relu(padded);
     },
     Shape{1, 4, 2}},
    {"the runtime lacks this use of Pad node '1#'; OpenCV says: inputs[0].dims == 4",
     [](B g, X x) {
         return g.node("Pad", {x.name, g.integers({0, 1, 0, 2})}, Shape::flat(9),
                       {{"mode", "edge"}});
     },
     Shape::flat(6)},
    {"the runtime lacks this use of Pad node '1#'; OpenCV says: (expected: 'padTop <= "
     "inpHeight'), where 'padTop' is 3",
     [](B g, X x) {
         // Three rows are added above and below an input of two, 2 + 3 + 3 = 8. Repeating an edge
         // needs no more than one row in ONNX, but OpenCV wants the padding to be at most the
         // height.
         return g.node("Pad", {x.name, g.integers({0, 0, 3, 0, 0, 0, 3, 0})}, {8, 3, 1},
                       {{"mode", "edge"}});
     },
     Shape{2, 3, 1}},
    {"the runtime computes [1,1,1,3] for the result of MaxPool node '0#', where ONNX gives "
     "[1,1,1,4]; it lacks this use of the node",
     [](B g, X x) {
         // ONNX counts (4 + 2 + 2 - 2) / 2 + 1 = 4 windows, the first and last of them wholly in
         // the padding. The runtime arrives at 3, and the difference must fail the load rather
         // than change the size of the result unnoticed.
         const Tensor pooled = g.node(
             "MaxPool", {x.name}, {1, 4, 1},
             {{"kernel_shape", Ints{1, 2}}, {"strides", Ints{1, 2}}, {"pads", Ints{0, 2, 0, 2}}});
         return relu(pooled);
     }},
};

// Every graph gets a Net of its own, so no entry depends on the ones before it.
TEST(DamagedModels, WhatTheRuntimeCannotComputeIsNamed) {
    LogCapture log;
    for (const Refusal& refusal : kRefusals) {
        models::Graph graph;
        graph.output("out", refusal.build(graph, graph.input("in", refusal.input)));
        EXPECT_EQ(Net().load(descOf(graph.serialize())), 3) << refusal.reason;
        EXPECT_THAT(log.take(), AllOf(kOneReason, HasSubstr(refusal.reason)));
    }
}

// A node without a name is named by its result, and a node that the engine adds in its place by
// that node, not by the engine's own result.
TEST(DamagedModels, AnAddedNodeIsNamedByTheNodeThatItRestates) {
    Graph graph;
    const Tensor x = graph.input("in", {2, 2, 1});
    // Type 6 is INT32: base and exponents are both whole numbers here, and type 1 at the end turns
    // the result back into floats.
    const std::string whole = graph.node("Cast", {x.name}, {}, {{"to", 6}}).name;
    const Tensor exponents =
        graph.node("Cast", {graph.weights({2, 2}, {1, 2, 3, 1})}, {}, {{"to", 6}});
    const Tensor power = graph.node("Pow", {whole, exponents.name}, {});
    graph.output("out", graph.node("Cast", {power.name}, x.shape, {{"to", 1}}));
    onnx::ModelProto model;
    ASSERT_TRUE(model.ParseFromString(graph.serialize()));
    // The names have to go after the build, as the builder's nodes carry names of their own. What
    // is left to name the Pow by is its result, power.name.
    for (onnx::NodeProto& node : *model.mutable_graph()->mutable_node()) {
        node.clear_name();
    }
    LogCapture log;
    EXPECT_EQ(Net().load(descOf(model.SerializeAsString())), 3);
    EXPECT_THAT(log.take(), AllOf(kOneReason, HasSubstr("operand 1 ('Y') of Pow node '" +
                                                        power.name + "' holds exponents")));
}

TEST(DamagedModels, NamesAreQuotedWhole) {
    using namespace std::string_literals;
    // Bytes that are not printable ASCII are expected as \x and two hex digits, one by one, so the
    // two UTF-8 bytes of an accented letter give two escapes. The s suffix keeps the zero byte and
    // what follows it; as a plain C string the name would end at "fc".
    const std::pair<std::string, const char*> names[] = {
        {"fc\0one"s, "fc\\x00one"},
        {"caf\xc3\xa9", "caf\\xc3\\xa9"},
        {"tab\there", "tab\\x09here"},
    };
    LogCapture log;
    for (const auto& [name, quoted] : names) {
        Graph graph;
        const Tensor x = graph.input("in", {1, 4, 1});
        graph.output("out",
                     graph.node("Gemm", {flatten(x).name, graph.weights({4, 1}, {1, 1, 1, 1})},
                                Shape::flat(1), {{"alpha", 2.f}}));
        onnx::ModelProto model;
        ASSERT_TRUE(model.ParseFromString(graph.serialize()));
        nodeOf(*model.mutable_graph(), "Gemm").set_name(name);
        EXPECT_EQ(Net().load(descOf(model.SerializeAsString())), 3);
        // The pattern runs to the end of the line, which shows that the message is not cut off at
        // the zero byte.
        EXPECT_THAT(log.take(), AllOf(kOneReason, HasSubstr("'alpha' of Gemm node '"s + quoted +
                                                            "' is 2; the runtime takes only 1\n")));
    }
}

TEST(DamagedModels, AbsurdNeedsAreRefusedBeforeTheyAreMet) {
    using T = const Tensor&;
    // The first needs 60000 * 60000 = 3.6e9 elements, far over 2^27. The second has 1.6e7, which
    // is within that limit, and is costly through its window of 2000. The third hides its 1.6e9
    // elements behind computed sizes.
    const std::function<Tensor(T)> absurdities[] = {
        [](T x) { return resize(x, 60000, 60000); },
        [](T x) { return maxPool(resize(x, 4000, 4000), Window{2000}); },
        [](T x) {  // a size that shape inference cannot follow
            Graph& g = *x.graph;
            const Tensor sizes = g.node("Concat", {g.integers({1, 1}), g.integers({40000, 40000})},
                                        {}, {{"axis", 0}});
            return g.node("Resize", {x.name, "", "", sizes.name}, {});
        },
    };
    LogCapture log;
    for (const auto& absurdity : absurdities) {
        Graph graph;
        // The global maximum shrinks the output to one pixel, so a look at the inputs and outputs
        // of the graph would show nothing unusual.
        graph.output("out", globalMaxPool(absurdity(graph.input("in", {2, 2, 1}))));
        EXPECT_EQ(Net().load(descOf(graph.serialize())), 3);
        // Either limit may be the one that is met first, so both wordings pass. The dots stand for
        // the signs between the numbers, as in 2^27.
        EXPECT_THAT(log.take(),
                    testing::ContainsRegex("the runtime takes at most (6 dimensions and 2.27 "
                                           "elements in a tensor|2.30 elements and 2.10.11 "
                                           "multiplications)"));
    }
}

// ---- Files whose parsed form would dwarf them ---------------------------------------------------

/// The encoding of a field of a message, and of a number.
std::string varint(uint64_t n) {
    // Seven bits go into each byte, the lowest first, and the top bit says that more follow. For
    // 300 the loop writes 0x2c | 0x80 = 0xac and the last line adds 0x02. Zero skips the loop and
    // still gives one byte.
    std::string bytes;
    for (; n >= 0x80; n >>= 7) {
        bytes += static_cast<char>((n & 0x7f) | 0x80);
    }
    return bytes + static_cast<char>(n);
}

std::string field(int number, std::string_view payload) {
    // The low three bits of the key are the wire type, and 2 means a length and then that many
    // bytes. Strings, nested messages and packed lists are all written so: field(8, "w") gives
    // 0x42, 0x01 and the letter.
    return varint(number << 3 | 2) + varint(payload.size()) + std::string(payload);
}

std::string repeated(const std::string& part, int count) {
    std::string whole;
    // The whole length is known beforehand, so millions of parts are appended without moving the
    // string again.
    whole.reserve(part.size() * count);
    for (int i = 0; i < count; ++i) {
        whole += part;
    }
    return whole;
}

/// A second graph in a file merges into the first, so that these nodes join a valid model.
std::string withNodes(const std::string& nodes) {
    constexpr int kGraph = 7;
    return passThrough({4, 4, 1}) + field(kGraph, nodes);
}

TEST(DamagedModels, ListsAndNodesBeyondTheLimitsAreRefusedBeforeTheyAreParsed) {
    // These numbers are those of the ONNX schema and have to match it. The two fives belong to
    // different messages: initializers to a graph, attributes to a node.
    constexpr int kNode = 1;
    constexpr int kInitializer = 5;
    constexpr int kAttribute = 5;
    // Just the small parts go through protobuf classes. The long lists are written as bytes, since
    // a message with 2^27 + 1 numbers of eight bytes would itself take over 1 GiB.
    onnx::NodeProto constant;
    constant.set_op_type("Constant");
    constant.set_name("c");
    constant.add_output("c");
    // A whole number of one byte is parsed into eight, and an empty node into hundreds.
    const std::string ints = field(1, "value_ints") + varint(20 << 3) + varint(7) +
                             field(8, std::string((int64_t{1} << 27) + 1, '\0'));
    // Weights name themselves after their data, as exporters write them.
    onnx::TensorProto weights;
    weights.set_data_type(onnx::TensorProto::INT64);
    // The dimension agrees with the number of entries written below, so the limit is the one thing
    // that the weights break.
    weights.add_dims((int64_t{1} << 27) + 1);
    const std::string wholes = weights.SerializeAsString() +
                               field(7, std::string((int64_t{1} << 27) + 1, '\0')) + field(8, "w");
    // An empty node takes two bytes, its key and a length of 0, so 2^22 of them make 8 MiB. Twice
    // that and 256 MiB is the 272 MiB of the third reason.
    const std::pair<std::string, const char*> files[] = {
        {withNodes(field(kNode, constant.SerializeAsString() + field(kAttribute, ints))),
         "'value_ints' of Constant node 'c' holds 134217729 entries; the runtime takes at most 6 "
         "dimensions and 2^27 elements in a tensor"},
        {withNodes(field(kInitializer, wholes)),
         "the list 'int64_data' of the weights 'w' holds 134217729 entries"},
        {withNodes(repeated(field(kNode, ""), 1 << 22)),
         "reading it would take more than 272 MiB, twice its size and 256 MiB; the runtime takes "
         "weights stored as raw data"},
    };
    LogCapture log;
    for (const auto& [bytes, reason] : files) {
        EXPECT_EQ(Net().load(descOf(bytes)), 3) << reason;
        EXPECT_THAT(log.take(), AllOf(kOneReason, HasSubstr(reason)));
    }
}

TEST(DamagedModels, WhatIsNoModelFileIsNamed) {
    const TempDir dir;
    // Opening a pipe for reading waits until somebody writes to it, and nobody does here. A loader
    // that opens it without looking at its type first would hang this test.
    ASSERT_EQ(mkfifo(dir.path("pipe").c_str(), 0600), 0);
    const std::pair<std::string, const char*> files[] = {
        {dir.path("absent"), "it is not a readable file"},
        {dir.path(), "it is not a readable file"},
        {dir.path("pipe"), "it is not a readable file"},
        {dir.write("empty", ""), "it is empty"},
        {dir.write("text", "<model/>"), "it is not an ONNX file"},
        {dir.write("half", mobileModel().substr(0, 1000)), "it is not an ONNX file"},
    };
    LogCapture log;
    for (const auto& [path, reason] : files) {
        // Loads by path, unlike the tests that hand over bytes, because the kind of the file is
        // what is being tested.
        EXPECT_EQ(Net().load(configOf(path)), 3);
        EXPECT_THAT(log.take(), AllOf(kOneReason, HasSubstr(path + ": " + reason)));
    }
}

TEST(DamagedModels, AChangedByteFailsTheLoadOrLeavesAModelThatRuns) {
    // The seed is fixed and the generator is used without a distribution, whose results differ
    // between standard libraries, so the same bytes are changed in every run.
    std::mt19937 random(1);
    LogCapture log;
    for (const bool weightsAsNodes : {false, true}) {
        // Weights stored as Constant nodes lay the file out differently, so the flips also land in
        // structures that the plain form lacks.
        const std::string whole = mobileModel({.weightsAsNodes = weightsAsNodes});
        for (int trial = 0; trial < 500; ++trial) {
            std::string bytes = whole;
            const size_t at = random() % bytes.size();
            // Flips exactly one bit, so the byte does change in each trial.
            bytes[at] ^= 1 << random() % 8;
            SCOPED_TRACE(at);
            Net net;
            // A flip may land in a name or in a weight and leave a valid model, so both outcomes
            // pass. A model that loads must also run, and one that fails must give its reason in
            // the usual form.
            if (net.load(descOf(bytes)) == 0) {
                EXPECT_EQ(net.forward(), 0);
                // Empties the log of whatever a successful load and run wrote, which would
                // otherwise spoil the match of the next refusal.
                log.take();
            } else {
                EXPECT_THAT(log.take(), kOneReason);
            }
        }
    }
}

}  // namespace
}  // namespace zarn::test
