/*
 * Tests how a network binds a model's nodes to host buffers, and how it loads, fails, unloads and
 * runs from several threads. The models are built in memory and handed over either as bytes in a
 * descriptor or as a path to a temporary file. One test drives the engine binding directly with
 * buffers of its own, and the others go through Net. The expected numbers follow from the scale
 * and zero point of each boundary, where real = (stored - zero point) * scale.
 */
#include <thread>

#include <gmock/gmock.h>

#include "algo/base/net_pokt_interface.h"
#include "mobile_model.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "test_net.h"

namespace zarn::test {
namespace {

using namespace models;
using testing::AllOf;
using testing::Each;
using testing::ElementsAre;
using testing::FieldsAre;
using testing::HasSubstr;

/// Two inputs and two outputs, with names as exporters write them.
std::string twoByTwoModel() {
    Graph graph;
    const Tensor a = graph.input("a", {5, 10, 2}, u8(0.5f, 3));
    const Tensor b = graph.input("input.1", Shape::flat(2));
    // The first two channels are the maxima of `a`; the third adds the second element of the other
    // input to the maximum of channel 0.
    graph.output("conv2d/121",
                 concat({globalMaxPool(a), channels(b, 1) + channels(globalMaxPool(a), 0)}),
                 i8(0.25f, -1));
    // Declared second but asked for first by the test, so that the order of the graph cannot pass
    // for the order of the names.
    graph.output("sum:0", mix(b, {{1, 1}}), u16(2, 1000));
    return graph.serialize();
}

// Leaves out the address, which expectTwoByTwo checks apart.
auto described(const qel::POKTBuff& b) {
    return std::tuple(b.batchNum, b.buffHei, b.buffWid, b.chanNum, b.buffType, b.buffLen, b.scale,
                      b.zeroPoint);
}

void expectTwoByTwo(Net& net) {
    const auto& in = net.getIBuffs();
    const auto& out = net.getOBuffs();
    ASSERT_EQ(in.size(), 2u);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_THAT(described(in[0]), FieldsAre(1, 5, 10, 2, qel::kBuffUint8, 100, 0.5f, 3));
    EXPECT_THAT(described(in[1]), FieldsAre(1, 1, 1, 2, qel::kBuffFloat32, 8, 1.f, 0));
    EXPECT_THAT(described(out[0]), FieldsAre(1, 1, 1, 1, qel::kBuffUint16, 2, 2.f, 1000));
    EXPECT_THAT(described(out[1]), FieldsAre(1, 1, 1, 3, qel::kBuffInt8, 3, 0.25f, -1));

    // The buffers share one block that starts at the first input, each at a multiple of 8: the
    // first 100 bytes are padded to 104, the next 8 end at 112, the 2 after them are padded to
    // 120, and the last 3 to 128.
    auto* block = static_cast<uint8_t*>(in[0].buff);
    EXPECT_THAT((std::vector{in[1].buff, out[0].buff, out[1].buff}),
                ElementsAre(block + 104, block + 112, block + 120));
    EXPECT_THAT(std::vector(block, block + 128), Each(0));

    // Byte 40 is channel 0 of pixel 20, as the two channels alternate. It means (7 - 3) * 0.5 = 2,
    // and the bytes left at 0 mean -1.5. The maxima are thus 2 and -1.5, and the third channel is
    // 1 + 2 = 3; stored as value / 0.25 - 1, they are 7, -7 and 11. The sum of -9 and 1 is stored
    // as -8 / 2 + 1000 = 996.
    block[40] = 7;
    std::ranges::copy(Values{-9, 1}, static_cast<float*>(in[1].buff));
    ASSERT_EQ(net.forward(), 0);
    EXPECT_THAT(contentOf<uint16_t>(out[0]), ElementsAre(996));
    EXPECT_THAT(contentOf<int8_t>(out[1]), ElementsAre(7, -7, 11));
}

TEST(Net, BothBindingsGiveTheNodesInTheOrderOfTheirNames) {
    const TempDir dir;
    const std::string bytes = twoByTwoModel();
    const std::string path = dir.write("model.onnx", bytes);
    Net net;
    // Extra spaces in the lists do no harm, and the names match although they lack the '.' and the
    // ':' of the model's.
    ASSERT_EQ(net.load(configOf(path, " a  input1 ", "sum0 conv2d/121")), 0);
    expectTwoByTwo(net);

    ModelDesc desc{.inference = kOwnTypes,
                   .modelSize = bytes.size(),
                   .modelBuff = bytes.data(),
                   .iNodeNum = 2,
                   .iNodeNames = {"a", "input.1"},
                   .oNodeNum = 2,
                   .oNodeNames = {"sum:0", "conv2d/121"}};
    // A load into a loaded net returns 0 and keeps the old model, so without the unload the next
    // checks would test nothing new.
    net.unload();
    ASSERT_EQ(net.load(desc), 0);
    expectTwoByTwo(net);

    // With a size of 0 the model comes from the path, even though modelBuff is still set.
    desc.modelSize = 0;
    desc.modelPath = path.c_str();
    net.unload();
    ASSERT_EQ(net.load(desc), 0);
    expectTwoByTwo(net);
}

TEST(Net, KeepsItsModelUntilUnloaded) {
    const std::string bytes = passThrough({1, 1, 2});
    const std::string longName(70, 'n');
    ModelDesc desc = descOf(bytes);
    desc.modelName = longName.c_str();

    LogCapture log;
    Net net;
    EXPECT_EQ(net.unload(), 0);
    EXPECT_EQ(log.take(), "");
    ASSERT_EQ(net.load(desc), 0);
    // Succeeds although there is no such file, because a loaded net keeps what it has.
    EXPECT_EQ(net.load(configOf("/no/such/model")), 0);
    EXPECT_THAT(infer(net, Values{1, 2}), ElementsAre(1, 2));

    EXPECT_EQ(net.unload(), 0);
    EXPECT_TRUE(net.getIBuffs().empty() && net.getOBuffs().empty());
    // The name outlives the unload, cut to 63 characters.
    EXPECT_EQ(net.name(), longName.substr(0, 63));
    EXPECT_EQ(net.forward(), 6);
    EXPECT_THAT(log.take(), HasSubstr("net is unloaded!"));
}

TEST(Net, AFailedLoadLeavesNothingBehind) {
    const TempDir dir;
    const std::string bytes = passThrough({1, 1, 2});
    const std::string path = dir.write("model.onnx", bytes);
    LogCapture log;
    Net net;

    EXPECT_EQ(net.load(configOf(path, "in", "out nose")), 3);
    EXPECT_THAT(log.take(),
                AllOf(HasSubstr(path + ": no output is named 'nose'; it has 'out'"),
                      HasSubstr("impl->init failed! inference 0 modelPath " + path + " ret 3")));
    ModelDesc desc = descOf(bytes);
    // Counts two outputs but names one, so the second name is null and the log shows it as such.
    desc.oNodeNum = 2;
    EXPECT_EQ(net.load(desc), 3);
    EXPECT_THAT(log.take(),
                HasSubstr("poktSessionGetOutputTensor failed! inference 8 name (null)"));
    desc.iNodeNum = 4;
    EXPECT_EQ(net.load(desc), 3);
    EXPECT_EQ(net.load(ModelDesc{}), 3);
    EXPECT_FALSE(net.isLoaded());

    // One entry in each list shows that the failed loads above left none in them.
    ASSERT_EQ(net.load(configOf(path)), 0);
    EXPECT_EQ(net.getIBuffs().size(), 1u);
    EXPECT_EQ(net.getOBuffs().size(), 1u);
}

TEST(Net, TheInferenceKindChoosesTheHostTypes) {
    const std::string bytes = passThrough({1, 1, 2}, i16(), u16());
    // Each row holds a kind and the buffer types due for the input and the output. The model is
    // the same for each row, so the kind alone makes the difference.
    const int kinds[][3] = {{1, 8, 8}, {2, 8, 8},  {3, 2, 2},  {4, 2, 1}, {5, 8, 8},
                            {6, 3, 4}, {10, 2, 1}, {12, 8, 8}, {0, 3, 4}};
    for (const auto& [kind, inputType, outputType] : kinds) {
        Net net;
        ASSERT_EQ(net.load(descOf(bytes, kind)), 0);
        EXPECT_EQ(net.getIBuffs()[0].buffType, inputType) << kind;
        EXPECT_EQ(net.getOBuffs()[0].buffType, outputType) << kind;
    }
}

TEST(Net, TheEngineBindingChecksItsDescriptors) {
    const std::string bytes = passThrough({1, 1, 1});
    NetImplBaseOnPoktInterface impl;
    BuffList in;
    BuffList out;
    ASSERT_EQ(impl.init(descOf(bytes), in, out), 0);

    LogCapture log;
    // init has filled the lists but not the addresses, so a run is refused until the caller sets
    // them.
    EXPECT_EQ(impl.forward(in, out), 3);
    EXPECT_THAT(log.take(), HasSubstr("poktTensorSetHostBuffer failed! ret 3"));
    float input = 5;
    float output = 0;
    in[0].buff = &input;
    out[0].buff = &output;
    EXPECT_EQ(impl.forward(in, {}), 3);
    EXPECT_THAT(log.take(),
                HasSubstr("iTensors.size 1 iBuffs.size 1 oTensors.size 1 oBuffs.size 0"));
    --out[0].buffLen;
    EXPECT_EQ(impl.forward(in, out), 3);
    EXPECT_THAT(log.take(), HasSubstr("tensor_nhwc_l 1 1 1 1 4 buff_nhwc_l 1 1 1 1 3"));

    ++out[0].buffLen;
    // A buffer more than the tensors is accepted, whereas one too few was refused above.
    out.emplace_back();
    EXPECT_EQ(impl.forward(in, out), 0);
    EXPECT_EQ(output, 5);
    EXPECT_EQ(impl.deinit(), 0);
}

TEST(NetThreads, NetworksLoadAndRunSideBySide) {
    const TempDir dir;
    const std::string bytes = mobileModel();
    const std::string path = dir.write("model.onnx", bytes);
    // Even workers load from memory and odd ones from the file, each into a net of its own. The
    // fill value fits a byte, being at most 60 * 3 + 9 = 189.
    const auto work = [&](int worker) {
        Net net;
        Values results;
        for (int round = 0; round < 10; ++round) {
            EXPECT_EQ(worker % 2 == 0 ? net.load(descOf(bytes)) : net.load(configOf(path)), 0);
            results.push_back(infer(net, std::vector<uint8_t>(192, 60 * worker + round))[0]);
            net.unload();
        }
        return results;
    };

    Values results[4];
    {
        // The inner scope joins the threads before their results are read.
        std::vector<std::jthread> threads;
        for (int worker = 0; worker < 4; ++worker) {
            threads.emplace_back([&, worker] { results[worker] = work(worker); });
        }
    }
    for (int worker = 0; worker < 4; ++worker) {
        EXPECT_EQ(results[worker], work(worker));
    }
    // Workers 0 and 2 load the same way and differ only in their input, so results that ignored
    // the input would fail here.
    EXPECT_NE(results[0], results[2]);
}

TEST(NetThreads, CallsOnOneNetworkTakeTurns) {
    const std::string bytes = mobileModel();
    const LogCapture silence(0);
    Net net;
    const auto churn = [&] {
        for (int round = 0; round < 10; ++round) {
            EXPECT_EQ(net.load(descOf(bytes)), 0);
            // 6 is due when the other thread has unloaded the model since this one's load.
            EXPECT_THAT(net.forward(), testing::AnyOf(0, 6));
            net.unload();
        }
    };
    // Declared after the net and the lambda, so it is joined before either is destroyed.
    const std::jthread other(churn);
    churn();
}

}  // namespace
}  // namespace zarn::test
