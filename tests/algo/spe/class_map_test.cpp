/*
 * Checks how the best class of each pixel is picked from its scores, which lie side by side, pixel
 * after pixel. For bytes the order in which ties are settled is part of the contract, so a scalar
 * model of that order supplies the expected classes.
 */
#include "algo/spe/class_map.h"

#include <cmath>
#include <random>

#include <gmock/gmock.h>

#include "support/test_image.h"

namespace zarn::test {
namespace {

/// Eight lanes over the whole blocks, then the lanes in order, then the rest.
int laneByLaneWinner(const uint8_t* scores, int classNum) {
    // The strict comparison lets the first class visited keep a tie. With 16 classes a tie of 1
    // and 8 goes to 8, which lane 0 reaches first; with 10 classes 8 belongs to the rest, and 1
    // wins.
    const int inBlocks = classNum / 8 * 8;
    int winner = 0;
    for (int lane = 0; lane < 8; ++lane) {
        for (int i = lane; i < inBlocks; i += 8) {
            winner = scores[i] > scores[winner] ? i : winner;
        }
    }
    for (int i = inBlocks; i < classNum; ++i) {
        winner = scores[i] > scores[winner] ? i : winner;
    }
    return winner;
}

TEST(ClassMap, TiesAmongBytesGoToTheLowestLane) {
    constexpr int kPixels = 200;
    std::mt19937 random(1);
    for (const int classNum : {1, 5, 8, 10, 16, 21, 256}) {
        std::vector<uint8_t> scores(kPixels * classNum), expected(kPixels), classes(kPixels);
        // Four possible values make ties frequent. The first pixel is skipped and keeps all scores
        // at zero, which must give class 0.
        std::generate(scores.begin() + classNum, scores.end(), [&] { return random() % 4 * 85; });
        for (int x = 0; x < kPixels; ++x) {
            expected[x] = laneByLaneWinner(&scores[x * classNum], classNum);
        }
        forEachIsa([&] {
            postSegOutU8({scores.data(), kPixels * classNum, 1}, classNum,
                         {classes.data(), kPixels, 1});
            EXPECT_EQ(classes, expected) << classNum << " classes";
        });
    }
}

TEST(ClassMap, OnlyAPositiveFloatScoreBeatsClassZero) {
    // The second pixel has no positive score and falls to class 0, although -1 at class 1 is its
    // maximum. In the third the NANs lose to 0.1.
    const float scores[] = {0.2f, 0.7f, 0.7f, -3, -1, -2, NAN, NAN, 0.1f};
    uint8_t classes[3];
    postSegOutF32({scores, 9, 1}, 3, {classes, 3, 1});
    EXPECT_THAT(classes, testing::ElementsAre(1, 0, 2));
}

}  // namespace
}  // namespace zarn::test
