/*
 * Covers the booster file reader, the walk through its trees and the ability that builds on both.
 * Ensembles are written to temporary files, damaged in a controlled way where needed and read
 * back. In the ability, one network run yields class logits and feature logits; thresholds turn
 * them into tags, chosen channels feed the boosters, and a projection of all features makes a map.
 * Since the logits are constant, each of the four records can be computed by hand, and tests with
 * bad settings show which mistakes stop the load and which spoil one result.
 */
#include <sys/stat.h>

#include <cstring>

#include <gmock/gmock.h>

#include "abilities/host.h"
#include "algo/base/scores.h"
#include "algo/spe/decision_tree.h"
#include "algo/spe/projection.h"
#include "booster_file.h"
#include "support/log_capture.h"

namespace zarn::test {
namespace {

using namespace models;
using testing::AllOf;
using testing::ElementsAre;
using testing::FieldsAre;
using testing::HasSubstr;

/// Tree 0 asks feature 0 and then feature 1; tree 1 asks feature 1.
Ensemble twoTrees(const std::string& name = "trees") {
    // A node holds its feature, its cut value and the children for "below" and "otherwise". A
    // positive child is a node index; zero or less is a leaf, found by dropping the sign. So 0
    // means leaf 0 and -3 means leaf 3, whose value is -8. Node 0 can thus be a root but not a
    // child.
    return {.name = name,
            .featureNum = 2,
            .roots = {0, 2},
            .nodes = {{0, 0.5f, 0, 1}, {1, 0.25f, -1, -2}, {1, 0.75f, -3, -4}},
            .leaves = {1, 2, 4, -8, -16},
            .bases = {10, 99}};
}

// The type of the value decides how many bytes are overwritten: four for an int, one for a uint8_t
// or a character.
std::string patched(std::string file, size_t offset, auto value) {
    std::memcpy(&file[offset], &value, sizeof value);
    return file;
}

std::string changed(const std::function<void(Ensemble&)>& change) {
    Ensemble ensemble = twoTrees();
    change(ensemble);
    return boosterFile({ensemble});
}

// Offsets in a file.
constexpr size_t kBoosterNum = 8, kTreeNum = 12, kNodeNum = 16, kLeafNum = 20, kName = 24;

// The nodes form a single chain that ends in leaf 1, whose value is 1, and all trees start at its
// head. Following the chain anew for each tree would take a million times a million steps. The sum
// of the leaves is the number of trees.
TEST(DecisionTree, AMillionTreesThatShareOneLongChainComeToAnEnd) {
    constexpr int kCount = 1'000'000;
    Ensemble chain{
        .name = "chain", .featureNum = 1, .roots = std::vector(kCount, 0), .leaves = {0, 1}};
    for (int node = 1; node <= kCount; ++node) {
        chain.nodes.push_back({0, 0.5f, node < kCount ? node : -1, 0});
    }
    const TempDir dir;
    DecisionTree tree;
    ASSERT_EQ(tree.readBin(dir.write("b", boosterFile({chain}))), 0);
    EXPECT_EQ(DecisionTree::predict(*tree.find("chain"), std::array{0.0f}, 0), kCount);
}

TEST(DecisionTree, ReadsAFileAndWalksItsTrees) {
    const std::string longest(22, 'x');
    const std::string file = boosterFile({twoTrees(), {.name = longest, .bases = {3}}});
    const TempDir dir;
    DecisionTree tree;
    // A changed byte behind the end of the short name must not disturb reading or lookup.
    ASSERT_EQ(tree.readBin(dir.write("b", patched(file, kName + 7, '?'))), 0);  // in the padding
    ASSERT_TRUE(tree.find("trees") && tree.find(longest));
    EXPECT_FALSE(tree.find("tree"));

    const auto predict = [&](float first, float second) {
        return DecisionTree::predict(*tree.find("trees"), std::array{first, second}, 0.5f);
    };
    // Only the first base counts, and the last argument is added: 10 + 0.5. Feature 0 is below
    // 0.5, so tree 0 ends in leaf 0 with 1; feature 1 is below 0.75, so tree 1 ends in leaf 3 with
    // -8.
    EXPECT_EQ(predict(0.4f, 0), 10.5f + 1 - 8);
    EXPECT_EQ(predict(0.5f, 0), 10.5f + 2 - 8);
    // NAN is not below anything and takes the "otherwise" branch, as does a value equal to the
    // cut. Leaf 2 adds 4 and leaf 4 adds -16.
    EXPECT_EQ(predict(NAN, 0.75f), 10.5f + 4 - 16);
    EXPECT_EQ(DecisionTree::predict(*tree.find(longest), {}, 1), 4);

    LogCapture log(5);
    tree.dump();
    EXPECT_THAT(log.take(), AllOf(HasSubstr("trees                : featureDim 2"),
                                  HasSubstr("cutValues      0.500000 0.250000 0.750000\n"),
                                  HasSubstr("leftIndices    0 -1 -3\n")));

    // A file without boosters is valid and replaces what was loaded before.
    ASSERT_EQ(tree.readBin(dir.write("b", boosterFile({}))), 0);
    EXPECT_TRUE(tree.boosters.empty());
}

// Refusal must happen before anything is replaced, so the two ensembles loaded first are still
// found at the end. The cases cover counts, names, roots, children and cycles, and INT32_MIN
// stands out because its sign cannot be dropped within 32 bits.
TEST(DecisionTree, ABrokenFileIsRefusedAndTheEarlierContentStays) {
    const std::string good = boosterFile({twoTrees()});
    std::vector<std::pair<std::string, const char*>> cases = {
        {patched(good, kBoosterNum, -1), "boosterNum -1"},
        {patched(good, kBoosterNum, INT32_MAX), "boosterNum 2147483647"},
        {patched(good, kBoosterNum, 2), "ends early"},
        {patched(good, kTreeNum, INT32_MIN), "treeNum -2147483648"},
        {patched(good, kNodeNum, 1 << 28), "nodeNum 268435456"},
        {patched(good, kLeafNum, 1 << 30), "leafNum 1073741824"},
        {patched(good, good.size() - 12, 3), "baseNum 3"},
        {patched(good, kName, uint8_t{11}), "bad name"},
        {patched(good, kName, uint8_t{46}), "bad name"},
        {patched(good, kName, uint8_t{8}), "bad name"},
        {changed([](Ensemble& e) { e.bases.clear(); }), "no base response"},
        {changed([](Ensemble& e) { e.roots[1] = 3; }), "root 3"},
        {changed([](Ensemble& e) { e.roots[1] = -1; }), "root -1"},
        {changed([](Ensemble& e) { e.nodes[1].below = 3; }), "child 3 of node 1"},
        {changed([](Ensemble& e) { e.nodes[2].otherwise = -5; }), "child -5 of node 2"},
        {changed([](Ensemble& e) { e.nodes[2].below = INT32_MIN; }), "child -2147483648"},
        {changed([](Ensemble& e) { e.leaves.clear(); }), "child 0 of node 0"},
        {changed([](Ensemble& e) { e.nodes[1].below = 1; }), "cycle"},
        {changed([](Ensemble& e) { e.nodes[1].below = 2, e.nodes[2].otherwise = 1; }), "cycle"}};
    // Cutting the file at any length short of the full one must give an error too.
    for (size_t length = 0; length < good.size(); ++length) {
        cases.emplace_back(good.substr(0, length), "booster file: ");
    }

    const TempDir dir;
    LogCapture log;
    DecisionTree tree;
    ASSERT_EQ(tree.readBin(dir.write("b", boosterFile({twoTrees("a"), twoTrees("b")}))), 0);
    for (const auto& [file, reason] : cases) {
        EXPECT_EQ(tree.readBin(dir.write("b", file)), 18) << reason;
        EXPECT_THAT(log.take(), HasSubstr(reason));
    }
    // Opening a pipe for reading normally blocks until a writer comes, so the reader has to turn
    // it down without waiting.
    ASSERT_EQ(mkfifo(dir.path("pipe").c_str(), S_IRWXU), 0);
    for (const std::string& path : {dir.path("missing"), dir.path(), dir.path("pipe")}) {
        EXPECT_EQ(tree.readBin(path), 18);
        EXPECT_THAT(log.take(), HasSubstr("read " + path + " failed!"));
    }
    EXPECT_EQ(tree.boosterNum, 2);
    EXPECT_TRUE(tree.find("a") && tree.find("b"));

    // Node 1 is now reached from nodes 0 and 2, but no path returns to a node it has passed.
    const std::string sharedNode = changed([](Ensemble& e) { e.nodes[2].below = 1; });
    EXPECT_EQ(tree.readBin(dir.write("b", sharedNode)), 0) << "two ways to a node are no cycle";
}

/// The class logits are 0, 1 and 2; the feature logits are 0 but for 2 in channel 5 and -2 in 6.
TestModel constantModel(int featureNum = kFeatureNum, Encoding encoding = u8(0.5f, 130)) {
    Graph graph;
    graph.input("in", {8, 8, 3}, u8());
    graph.constantOutput("classes", Shape::flat(3), {0, 1, 2}, u8(0.25f, 7));
    // Channels 5 and 6 are set below, so featureNum must be at least 7. Unset channels stay at
    // logit 0, which is a score of 0.5.
    Values features(featureNum);
    features[5] = 2;
    features[6] = -2;
    graph.constantOutput("features", Shape::flat(featureNum), features, encoding);
    return {"spe_openset", graph};
}

// The order of the subset matters: its first channel becomes feature 0 of the booster, its second
// feature 1.
std::string section(int selected, const std::string& subset) {
    return abilityXml("CbnSPEOpenSet", R"(
        <ClsThresholds><Item id="0" threshold="0.4"/><Item id="1" threshold="0.8"/></ClsThresholds>
        <ClsSelector>
          <selector subId="5" threshold="0.8"/>
          <selector threshold="0.5" subId=")" +
                                           std::to_string(selected) + R"("/>
        </ClsSelector>
        <ClsBinConfig path="b.bin" minSubId="0" maxSubId="5000">
          <cluster name="unknown" subset="1"/>
          <cluster name="trees" threshold="0.9" subset=")" +
                                           subset + R"("/>
          <cluster name="trees" subset="5 6"/>
        </ClsBinConfig>)");
}

// The second ensemble is named by no cluster, but it raises the number of boosters to two.
const std::string kBoosters = boosterFile({twoTrees(), {.name = "unused"}});

auto isTag(int type, int value, float score) {
    return FieldsAre(1, type, value, score, testing::_);
}

std::vector<ZARNTag> tagsOf(const Host& host, uint32_t key) {
    const auto& record = host.get<ZARNTagData>(key);
    return {record.tags, record.tags + (record.isValid ? record.tagNum : 0)};
}

int runOnBlack(Host& host) {
    return host.run(kZARNCbnSPEOpenset, requestFor(TestImage({8, 8}, kVIFormatNV21).api()));
}

// Class 0 scores 0.5 against 0.4 and is marked, class 1 scores 0.73 against 0.8 and is not, and
// class 2 has no threshold and so no tag. Channel 1023 scores exactly its threshold of 0.5, which
// is not enough. With the subset "6 5" feature 0 is sigmoid(-2) = 0.12 and feature 1 is sigmoid(2)
// = 0.88, so the trees give 1 and -16 on top of the base 10.
TEST(SpeOpenSet, OneRunGivesFourResults) {
    LogCapture log;
    Host host(section(1023, "6 5"), {constantModel()}, {{"b.bin", kBoosters}});
    ASSERT_EQ(runOnBlack(host), 0);

    EXPECT_THAT(tagsOf(host, kZARNCbnSPEOpenset),
                ElementsAre(isTag(0, 1, 0.5f), isTag(1, 0, sigmoid(1))));
    EXPECT_THAT(tagsOf(host, kZARNKeyOpensetSelected),
                ElementsAre(isTag(0, 1, sigmoid(2)), isTag(1, 0, 0.5f)));
    // Two boosters serve the first two clusters only, and by name.
    EXPECT_THAT(tagsOf(host, kZARNKeyOpensetClusters),
                ElementsAre(isTag(0, 0, 0.0f), isTag(1, 0, sigmoid(10 + 1 - 16))));
    EXPECT_THAT(log.take(), HasSubstr("failed to find booster for unknown, skip."));

    const auto& maps = host.get<ZARNMapData>(kZARNKeyOpensetFeatures);
    ASSERT_TRUE(maps.isValid && maps.num == 1);
    EXPECT_THAT(maps.maps[0], FieldsAre(1, 0, 512, 1, testing::NotNull(), testing::_));
    // The 512 values of the map are followed in the same buffer by the 1024 features, already
    // shifted by their offsets.
    const float* const features = maps.maps[0].data + 512;
    EXPECT_EQ(features[5], getOffsetData().data[5] + sigmoid(2));
    EXPECT_EQ(features[1023], getOffsetData().data[1023] + 0.5f);
    float last = 0;
    for (int j = 0; j < 1024; ++j) {
        // Recomputes the last of the 512 rows. The comparison is exact, so the order of the
        // additions and the fused rounding must match those of the projection.
        last = std::fma(features[j], getWeightData().data[511 * 1024 + j], last);
    }
    EXPECT_EQ(maps.maps[0].data[511], last);
}

// Valid channels end at 1023. A booster that tests feature 1 needs a cluster of at least two
// channels. These mistakes give 18, whereas a feature output of an unsupported type gives 3.
TEST(SpeOpenSet, WhatWouldBeReadOutOfBoundsFailsTheLoad) {
    const std::tuple<std::string, std::string, const char*> cases[] = {
        {section(1024, "5 6"), kBoosters, "selector 1 names channel 1024"},
        {section(0, "5 1024"), kBoosters, "cluster trees names channel 1024"},
        {section(0, "5"), kBoosters, "booster trees tests feature 1, but its cluster has 1"},
        {section(0, "5 6"), "short", "readBin failed! ret 18"}};
    for (const auto& [settings, boosters, reason] : cases) {
        LogCapture log;
        Host host(settings, {constantModel()}, {{"b.bin", boosters}});
        EXPECT_EQ(runOnBlack(host), 18);
        EXPECT_THAT(log.take(), HasSubstr(reason));
    }
    LogCapture log;
    Host host(section(0, "5 6"), {constantModel(kFeatureNum, f32())}, {{"b.bin", kBoosters}});
    EXPECT_EQ(runOnBlack(host), 3);
}

// Sixteen channels still include 5 and 6, so the clusters are evaluated. With "5 6" feature 0 is
// 0.88 and feature 1 is 0.12, which leads to 10 + 2 - 8 = 4, and sigmoid(4) = 0.98 exceeds 0.9.
// The map needs 1024 channels and stays empty, and its error becomes the result of the run.
TEST(SpeOpenSet, AnotherNumberOfFeaturesFailsOnlyTheMap) {
    LogCapture log;
    Host host(section(0, "5 6"), {constantModel(16)}, {{"b.bin", kBoosters}});
    EXPECT_EQ(runOnBlack(host), 6);
    EXPECT_THAT(log.take(),
                AllOf(HasSubstr("chanNum 16 not match weight data cols 1024"),
                      HasSubstr("getResult(param.mapData, mCfg, OPENSET_MAP_FEATURE)")));
    EXPECT_THAT(tagsOf(host, kZARNKeyOpensetClusters),
                ElementsAre(testing::_, isTag(1, 1, sigmoid(10 + 2 - 8))));
    const auto& maps = host.get<ZARNMapData>(kZARNKeyOpensetFeatures);
    EXPECT_FALSE(maps.isValid);
    EXPECT_THAT(maps.maps[0], FieldsAre(0, 0, 0, 0, nullptr, testing::_));
}

TEST(SpeOpenSet, TheBundledModelFollowsTheScene) {
    const DumpDir dumps;
    Host host;
    // Strings together the decisions of the three tag records, in the order of the keys.
    const auto decisions = [&](const VImageF& frame) {
        EXPECT_EQ(host.run(kZARNCbnSPEOpenset, requestFor(frame, 90)), 0);
        std::string values;
        for (const uint32_t key : std::array<uint32_t, 3>{
                 kZARNCbnSPEOpenset, kZARNKeyOpensetSelected, kZARNKeyOpensetClusters}) {
            for (const ZARNTag& tag : tagsOf(host, key)) {
                values += std::to_string(tag.value);
            }
        }
        return values;
    };
    EXPECT_EQ(decisions(sceneFrame()), "11111");
    EXPECT_EQ(decisions(TestImage({8, 8}, kVIFormatR8G8B8).api()), "00000");
    // Both runs use the same rotation and network size, so they share one dump file.
    EXPECT_THAT(dumps.files(), ElementsAre("test_openset_cls_net_in_90_224x224.r8g8b8"));
}

}  // namespace
}  // namespace zarn::test
