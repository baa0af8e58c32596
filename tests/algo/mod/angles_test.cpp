/*
 * Tests how the quantised angle outputs become whole degrees and how the roll then places the mask
 * box on a face. Network outputs are written as plain numbers and quantised by a helper, so each
 * case reads as the values the decoder should see. Roll is decoded either by correcting a known
 * rotation or by letting classifiers pick among several regressions.
 */
#include <gmock/gmock.h>

#include "algo/mod/mod_angles.h"
#include "algo/mod/mod_face_roll.h"
#include "plain_buffers.h"

namespace zarn::test {
namespace {

using testing::ElementsAre;
using Outputs = std::vector<std::vector<float>>;

PlainBuffers<int8_t> int8Outputs(const Outputs& values) {
    PlainBuffers<int8_t> outputs;
    for (const std::vector<float>& output : values) {
        // Every output gets a zero point of its own, -3, -2 and so on, so a decoder that uses the
        // zero point of another buffer gives a wrong angle.
        outputs.addCell(output, 1 / 16.0f, static_cast<int>(outputs.buffs.size()) - 3);
    }
    return outputs;
}

TEST(FaceAngles, AKnownRotationIsCorrected) {
    const auto roll = [](int rotation, float correction) {
        return decodeRoll1Angle(int8Outputs({{correction}}).buffs[0], rotation);
    };
    // A correction counts 50 degrees per unit and the result is truncated: 90 + 12.5 gives 102. At
    // 180 it is subtracted, which gives 167.
    EXPECT_EQ(roll(90, 0.25f), 102);
    EXPECT_EQ(roll(270, 0.25f), 282);
    EXPECT_EQ(roll(180, 0.25f), 167);
    EXPECT_EQ(roll(0, -0.125f), 353);
    // An upright face reads 360 and not 0.
    EXPECT_EQ(roll(0, 0), 360);
    EXPECT_EQ(roll(INT_MAX, -1), INT_MAX);
    EXPECT_NE(roll(INT_MIN, 7.5f), kUnmeasuredRoll);
}

TEST(FaceAngles, WithoutARotationTwoClassifiersChooseTheRegression) {
    const struct {
        float from180;
        std::vector<float> inverted, upright, halves;
        int roll;
    } cases[] = {
        {0, {0, 1, 0}, {1, 1, 1}, {1, 0}, 50},     {0, {1, 0, 0}, {0, 1, 1}, {1, 0}, 102},
        {0, {1, 0, 0}, {0, 0, 1}, {1, 0}, 276},    {0, {0, 0, 1}, {1, 0, 0}, {0, 1}, 276},
        {0.5f, {1, 0, 0}, {0, 1, 0}, {1, 1}, 155}, {-0.5f, {1, 0, 0}, {0, 1, 0}, {0, 1}, 205},
        {0, {1, 0, 0}, {0, 1, 0}, {0, 1}, 180}};
    for (const auto& [from180, inverted, upright, halves, roll] : cases) {
        // The regressions belong to 270, 90, 180 and 0 degrees in this order: 270 + 0.125 * 50
        // gives 276, and 1 * 50 gives 50.
        const Outputs values{{0.125f}, {0.25f}, {from180}, {1}, inverted, upright, halves};
        EXPECT_EQ(decodeRoll4Angle(int8Outputs(values).buffs), roll);
    }
}

TEST(FaceAngles, TheYawClassChoosesTheRegressionAndATieTheLast) {
    const std::pair<std::vector<float>, int> cases[] = {
        {{2, 1, 1}, 67}, {{1, 2, 1}, -20}, {{1, 1, 2}, -37}, {{2, 2, 1}, -37}};
    for (const auto& [classes, yaw] : cases) {
        const Outputs values{classes, {0.25f}, {-0.5f}, {0.75f}, {-0.125f}, {1, 2}};
        const PoseReading reading = decodePose(int8Outputs(values).buffs);
        EXPECT_EQ(reading.yaw, yaw);
        EXPECT_EQ(reading.pitch, -7);
        EXPECT_NEAR(reading.maskScore, 0.7311f, 1e-4);
    }
}

TEST(FaceAngles, TheMaskLiesTowardsTheChin) {
    const auto mask = [](const VRect& face, int roll) {
        return edgesOf(maskBoxOf(face, roll, {640, 480}));
    };
    // The mask covers 0.6 of the face's length and its centre lies a quarter of that length
    // towards the chin: for 120 rows, 72 rows around 160 + 30.
    EXPECT_THAT(mask({100, 100, 200, 220}, 360), ElementsAre(100, 154, 200, 226));
    EXPECT_THAT(mask({100, 100, 220, 200}, 90), ElementsAre(154, 100, 226, 200));
    EXPECT_THAT(mask({100, 100, 200, 220}, 180), ElementsAre(100, 94, 200, 166));
    EXPECT_THAT(mask({100, 100, 220, 200}, 270), ElementsAre(94, 100, 166, 200));
    EXPECT_THAT(mask({100, 100, 200, 220}, 45), ElementsAre(144, 141, 215, 213));
    EXPECT_THAT(mask({100, 100, 200, 220}, 316), ElementsAre(84, 142, 156, 214));
    EXPECT_THAT(mask({INT_MIN, 400, INT_MAX, 520}, 0), ElementsAre(0, 454, 639, 479));
}

}  // namespace
}  // namespace zarn::test
