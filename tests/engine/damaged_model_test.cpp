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

onnx::NodeProto& nodeOf(G graph, const std::string& op) {
    auto& nodes = *graph.mutable_node();
    return *std::find_if(nodes.begin(), nodes.end(), [&](auto& n) { return n.op_type() == op; });
}

onnx::TensorProto& operandOf(G graph, const std::string& op, int operand) {
    const std::string& name = nodeOf(graph, op).input(operand);
    auto& tensors = *graph.mutable_initializer();
    return *std::find_if(tensors.begin(), tensors.end(), [&](auto& t) { return t.name() == name; });
}

onnx::AttributeProto& attributeOf(G graph, const std::string& op, const std::string& name) {
    auto& attributes = *nodeOf(graph, op).mutable_attribute();
    return *std::find_if(attributes.begin(), attributes.end(),
                         [&](auto& a) { return a.name() == name; });
}

onnx::TensorShapeProto::Dimension& dimOf(onnx::ValueInfoProto* info, int axis) {
    return *info->mutable_type()->mutable_tensor_type()->mutable_shape()->mutable_dim(axis);
}

void borrowOperand(G graph, const char* op, int operand, const char* fromOp, int fromOperand) {
    nodeOf(graph, op).set_input(operand, nodeOf(graph, fromOp).input(fromOperand));
}

struct Damage {
    const char* reason;
    std::function<void(G)> apply;
};

const Damage kDamages[] = {
    // Outside the format.
    {"'in' has a free dimension", [](G g) { dimOf(g.mutable_input(0), 2).set_dim_param("h"); }},
    {"'in' has the shape [2,3,8,8], but",
     [](G g) { dimOf(g.mutable_input(0), 0).set_dim_value(2); }},
    {"do not fit each other or those that the file declares; ONNX shape inference says: ",
     [](G g) { dimOf(g.mutable_output(1), 1).set_dim_value(3); }},
    {"must feed one DequantizeLinear", [](G g) { nodeOf(g, "Relu").set_input(0, "in"); }},
    {"scale of 'mask'",
     [](G g) { operandOf(g, "QuantizeLinear", 1).set_raw_data(std::string(4, 0)); }},
    {"zero point of 'in'", [](G g) { operandOf(g, "DequantizeLinear", 2).set_int32_data(0, 256); }},
    {"external file",
     [](G g) { operandOf(g, "Conv", 1).set_data_location(onnx::TensorProto::EXTERNAL); }},
    {"lacks the operator of Hardmax", [](G g) { nodeOf(g, "Relu").set_op_type("Hardmax"); }},
    // What the libraries below would take on trust.
    {"do not fit their dimensions", [](G g) { operandOf(g, "Conv", 1).set_dims(0, 20000); }},
    {"'strides' of Conv", [](G g) { attributeOf(g, "Conv", "strides").set_ints(0, 0); }},
    {"weights of Conv", [](G g) { attributeOf(g, "Conv", "kernel_shape").set_ints(0, 4); }},
    {"weights of BatchNormalization",
     [](G g) { borrowOperand(g, "BatchNormalization", 3, "Conv", 1); }},
    {"at least three dimensions", [](G g) { borrowOperand(g, "ConvTranspose", 1, "Conv", 2); }},
    {"to be computed from an input", [](G g) { borrowOperand(g, "Relu", 0, "Conv", 1); }},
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
         g.mutable_input(0)->mutable_type()->mutable_tensor_type()->set_elem_type(
             onnx::TensorProto::DOUBLE);
     }},
    {"'in' is too large",
     [](G g) { dimOf(g.mutable_input(0), 3).set_dim_value(int64_t{1} << 40); }},
};

TEST(DamagedModels, FailWithTheirReason) {
    const std::string whole = mobileModel();
    LogCapture log;
    Net net;
    for (const Damage& damage : kDamages) {
        onnx::ModelProto model;
        ASSERT_TRUE(model.ParseFromString(whole));
        damage.apply(*model.mutable_graph());
        EXPECT_EQ(net.load(descOf(model.SerializeAsString())), 3) << damage.reason;
        EXPECT_THAT(log.take(), AllOf(kOneReason, HasSubstr(damage.reason)));
        net.unload();
    }
    EXPECT_EQ(net.load(descOf(whole)), 0);
}

TEST(DamagedModels, AbsurdNeedsAreRefusedBeforeTheyAreMet) {
    using namespace models;
    using T = const Tensor&;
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
        graph.output("out", globalMaxPool(absurdity(graph.input("in", {2, 2, 1}))));
        EXPECT_EQ(Net().load(descOf(graph.serialize())), 3);
        EXPECT_THAT(log.take(), testing::ContainsRegex("too large|too much"));
    }
}

TEST(DamagedModels, WhatIsNoModelFileIsNamed) {
    const TempDir dir;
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
        EXPECT_EQ(Net().load(configOf(path)), 3);
        EXPECT_THAT(log.take(), AllOf(kOneReason, HasSubstr(path + ": " + reason)));
    }
}

TEST(DamagedModels, AChangedByteFailsTheLoadOrLeavesAModelThatRuns) {
    std::mt19937 random(1);
    LogCapture log;
    for (const bool weightsAsNodes : {false, true}) {
        const std::string whole = mobileModel({.weightsAsNodes = weightsAsNodes});
        for (int trial = 0; trial < 500; ++trial) {
            std::string bytes = whole;
            const size_t at = random() % bytes.size();
            bytes[at] ^= 1 << random() % 8;
            SCOPED_TRACE(at);
            Net net;
            if (net.load(descOf(bytes)) == 0) {
                EXPECT_EQ(net.forward(), 0);
                log.take();
            } else {
                EXPECT_THAT(log.take(), kOneReason);
            }
        }
    }
}

}  // namespace
}  // namespace zarn::test
