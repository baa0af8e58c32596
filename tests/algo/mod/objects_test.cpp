/*
 * Tests what happens to candidate boxes after decoding: they are merged into objects, confirmed by
 * a verifier, and written to the caller's record. The cascade is run with a stub verifier whose
 * answer is stored in each object's score, and which notes the order in which it is asked.
 * Relative boxes are mapped to a square of 1024 pixels, so that most expected edges are exact. The
 * scores from the verifier networks are checked separately at the end.
 */
#include <gmock/gmock.h>

#include "algo/mod/mod_verify.h"
#include "plain_buffers.h"
#include "support/log_capture.h"

namespace zarn::test {
namespace {

using testing::ElementsAre;

DetObjList mergeInSquare(std::vector<DetBox> candidates) {
    return nmsAndOutput(candidates, {320, 320}, {1024, 1024}, 0);
}

/// A best candidate and `others` weaker ones, whose scores add up to its own.
std::vector<DetBox> cluster(int type, CentreBox best, CentreBox other, int others) {
    // The best candidate goes in last, so the merge cannot rely on the order of its input.
    std::vector<DetBox> boxes(others, {other, 0.75f / others, type});
    boxes.push_back({best, 0.75f, type});
    return boxes;
}

TEST(ModMerge, AFaceNeedsSixCandidatesAndOtherTypesFive) {
    constexpr CentreBox kBox{0.5f, 0.5f, 0.25f, 0.25f};
    EXPECT_EQ(mergeInSquare(cluster(kZARNObjFace, kBox, kBox, 4)).size(), 0);
    EXPECT_EQ(mergeInSquare(cluster(kZARNObjFace, kBox, kBox, 5)).size(), 1);
    EXPECT_EQ(mergeInSquare(cluster(kZARNObjPet, kBox, kBox, 3)).size(), 0);
    EXPECT_EQ(mergeInSquare(cluster(kZARNObjPet, kBox, kBox, 4)).size(), 1);
    // Nine candidates are plenty, but a best score of 0.5 is too low to keep. In a cluster the
    // weaker ones may score far less and still count.
    EXPECT_EQ(mergeInSquare(std::vector<DetBox>(9, {kBox, 0.5f})).size(), 0);
}

TEST(ModMerge, AtTheBorderAFaceOrHeadKeepsItsBestCandidatesBox) {
    const struct {
        const char* what;
        int type;
        CentreBox best, other;
        int right;
        uint32_t border;
    } cases[] = {
        {"inside", kZARNObjFace, {.5f, .5f, .25f, .25f}, {.5625f, .5f, .25f, .25f}, 672, 0},
        {"touching", kZARNObjHead, {.1875f, .5f, .25f, .25f}, {.125f, .5f, .25f, .25f}, 320, 1},
        {"a body", kZARNObjBody, {.1875f, .5f, .25f, .25f}, {.125f, .5f, .25f, .25f}, 288, 0},
        {"large", kZARNObjFace, {.3125f, .5f, .5f, .5f}, {.25f, .5f, .5f, .5f}, 544, 0},
        {"large, slivers", kZARNObjFace, {.25f, .5f, .5f, .5f}, {.125f, .5f, .25f, .5f}, 512, 0}};
    for (const auto& [what, type, best, other, right, border] : cases) {
        std::vector<DetBox> boxes = cluster(type, best, other, 6);
        // The call works on the vector itself, so the border mark can be read from `boxes`
        // afterwards.
        const DetObjList list = nmsAndOutput(boxes, {320, 320}, {1024, 1024}, 0);
        ASSERT_EQ(list.size(), 1) << what;
        EXPECT_EQ(list[0].box.right, right) << what;
        EXPECT_EQ(list[0].score, 0.75f) << what;
        EXPECT_EQ(boxes[0].border, border) << what;
    }
}

TEST(ModMerge, KeepsTheBest150AndNothingThatIsNoBox) {
    std::vector<DetBox> boxes;
    // These score 1, above every real box, so they would head the list if they were not dropped.
    for (const float odd : {NAN, INFINITY, -INFINITY, -0.25f}) {
        boxes.insert(boxes.end(), 6, {{0.5f, 0.5f, odd, 0.5f}, 1});
        boxes.insert(boxes.end(), 6, {{odd * odd * 1e30f, 0.5f, 0.5f, 0.5f}, 1});
    }
    for (int i = 0; i < 151; ++i) {
        // The boxes are 0.005 apart and 0.004 wide, so none overlap. The one that exceeds the
        // limit of 150 is the weakest, at 0.6.
        boxes.insert(boxes.end(), 6, {{i / 200.0f, 0.5f, 0.004f, 0.1f}, 0.6f + i / 1000.0f});
    }
    const DetObjList list = mergeInSquare(boxes);
    ASSERT_EQ(list.size(), 150);
    EXPECT_FLOAT_EQ(list.front().score, 0.75f);
    EXPECT_FLOAT_EQ(list.back().score, 0.601f);
}

TEST(ModOutput, ClampsGroupsByTypeAndSortsByAreaButKeepsTheIds) {
    const DetObjList list = {{true, kZARNObjPet, 1, {0, 0, 90, 40}},
                             {true, kZARNObjFace, 1, {0, 0, 10, 20}},
                             {true, kZARNObjBody, 1, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
                             {true, kZARNObjFace, 1, {-500, 0, 20, 10}},
                             {true, kZARNObjHead, 1, {0, 0, 5, 5}},
                             {true, kZARNObjFace, 1, {0, 0, 15, 15}}};
    ZARNObj objs[6] = {};
    ZARNObjData record{.objs = objs};
    writeObjects(record, list, {100, 50});
    EXPECT_TRUE(record.isValid);
    EXPECT_EQ(record.objNum, 6);
    const auto id = [](int value) { return testing::Field(&ZARNObj::id, value); };
    // Areas are compared after clamping: the face reaching to -500 counts 20 by 10, ties with the
    // face of 10 by 20, and stays behind it as in the input. The order of types is face, head,
    // body, pet.
    EXPECT_THAT(objs, ElementsAre(id(5), id(1), id(3), id(4), id(2), id(0)));
    EXPECT_THAT((std::array{objs[4].l, objs[4].t, objs[4].r, objs[4].b}),
                ElementsAre(0, 0, 99, 49));

    // An empty list must also reset the record, which still holds the previous objects.
    writeObjects(record, {}, {100, 50});
    EXPECT_FALSE(record.isValid);
    EXPECT_EQ(record.objNum, 0);
}

/// One pixel high, so that overlaps are ratios of lengths. `verdict` is what its verifier says.
DetObj strip(int type, int left, int length, float verdict) {
    // Box edges are inclusive, hence the -1.
    return {.type = type, .score = verdict, .box = {left, 0, left + length - 1, 0}};
}

struct CascadeRun {
    explicit CascadeRun(DetObjList list) {
        // A negative verdict stands for a verifier that fails with 3 even though it has written a
        // good score, so the cascade must look at the return value first.
        runCascade(list, 0.5f, [this](float& score, const DetObj& object) {
            asked.push_back(object.box.left);
            score = std::abs(object.score);
            return object.score < 0 ? 3 : 0;
        });
        for (const DetObj& object : list) {
            EXPECT_TRUE(object.verified);
            kept.push_back(object.box.left);
        }
    }

    std::vector<int> asked, kept;  ///< left edges
};

TEST(ModCascade, AVerifiedObjectVouchesForItsBestPartners) {
    const CascadeRun run({strip(kZARNObjBody, 99, 9000, 0),     // the least overlap will do
                          strip(kZARNObjHead, 1, 31, 0),        // 0.31
                          strip(kZARNObjFace, 0, 100, 0.5f),    //
                          strip(kZARNObjBody, -50, 60, 0),      // overlaps more, so it is the one
                          strip(kZARNObjFace, 20000, 100, 1),   //
                          strip(kZARNObjHead, 20001, 30, 0),    // 0.3 is too little
                          strip(kZARNObjBody, 20099, 9000, 0),  //
                          strip(kZARNObjHead, 40000, 10, 1),    //
                          strip(kZARNObjBody, 40001, 800, 0),   // 0.011
                          strip(kZARNObjHead, 50000, 10, 1),    //
                          strip(kZARNObjBody, 50001, 900, 0),   // 0.00999
                          strip(kZARNObjPet, 60000, 10, 0)});
    // Faces are asked before heads and heads before bodies, whatever their place in the list. An
    // object missing here was vouched for by a verified partner, or is a pet, which is kept
    // without being asked. The score of 0.5 equals the threshold and passes.
    EXPECT_THAT(run.asked, ElementsAre(0, 20000, 20001, 40000, 50000, 99, 50001));
    // What remains keeps the order of the list. The body at 20099 shares a single pixel with its
    // face, which is enough, whereas a head must share more than 0.01 with a body to vouch for it.
    EXPECT_THAT(run.kept, ElementsAre(1, 0, -50, 20000, 20099, 40000, 40001, 50000, 60000));
}

TEST(ModCascade, AFailedVerifierOrAScoreThatIsNoNumberDropsTheObject) {
    LogCapture log;
    const CascadeRun run({strip(kZARNObjFace, 0, 9, 1),
                          strip(kZARNObjFace, 10, 9, -1),
                          strip(kZARNObjFace, 20, 9, NAN),
                          strip(kZARNObjFace, 30, 9, 0.49f),
                          strip(kZARNObjFace, 40, 9, 1),
                          {.type = kZARNObjBody, .box = {INT_MIN, INT_MIN, INT_MAX, INT_MAX}}});
    EXPECT_THAT(run.kept, ElementsAre(0, 40, INT_MIN));
    EXPECT_THAT(log.take(), testing::HasSubstr("verifyObj failed! ret 3"));
}

TEST(ModVerifierScores, FollowTheCosinesAndTheLogits) {
    PlainBuffers<int8_t> outputs;
    // The embedding is the 4 and 3, which have length 5. The result is the sigmoid of ten times
    // the second cosine less the first: 10 * (0.6 - 0.8) = -2 gives 0.1192, and a margin of 0.5
    // raises that to 3.
    outputs.addCell({9, 9, 4, 3}, 0.5f, 7);
    outputs.addCell({0, 0, 0, 0}, 0.5f, 7);
    outputs.addCell({-1, 2}, 0.25f, -3);
    constexpr float kPrototypes[] = {1, 0, 0, 1};
    // The cosines are 0.8 and 0.6.
    EXPECT_NEAR(scoreEmbedding(outputs.buffs[0], {2, 2, 0, kPrototypes}), 0.1192f, 1e-4);
    EXPECT_NEAR(scoreEmbedding(outputs.buffs[0], {2, 2, 0.5f, kPrototypes}), 0.9526f, 1e-4);
    // A zero vector has no direction. The resulting NaN is the kind of score for which the cascade
    // drops an object.
    EXPECT_TRUE(std::isnan(scoreEmbedding(outputs.buffs[1], {2, 2, 0, kPrototypes})));
    EXPECT_NEAR(scoreLogits(outputs.buffs[2], 2), 0.7311f, 1e-4);
}

}  // namespace
}  // namespace zarn::test
