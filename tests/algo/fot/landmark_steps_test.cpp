/*
 * Tests the landmark steps around the network one by one: choosing and enlarging the face box,
 * splitting it into source and target views, decoding heatmaps to points, checking the points
 * against the face's roll, and scoring the parts. The inputs are built by hand so that each
 * expected number can be worked out on paper. Many cases come in pairs on the two sides of a
 * limit, and extreme integers check that the arithmetic does not wrap around.
 */
#include <climits>
#include <random>

#include <gmock/gmock.h>

#include "algo/base/scores.h"
#include "algo/fot/fot_common.h"
#include "algo/fot/fot_geometry.h"
#include "algo/fot/fot_heatmap.h"
#include "algo/mod/mod_angles.h"
#include "support/log_capture.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

using testing::ElementsAre;
using testing::FieldsAre;
using testing::FloatNear;
using testing::IsNan;
using testing::Pointwise;

auto isAt(float x, float y) {
    return FieldsAre(FloatNear(x, 1e-3), FloatNear(y, 1e-3));
}

struct Heatmaps {
    // Cells are stored row by row with the channels of one cell side by side, the layout that
    // decodeHeatmaps is given.
    float& at(int x, int y, int channel) { return logits[(y * size + x) * channels + channel]; }

    std::vector<VPointF> decode(int netW, int count) {
        std::vector<VPointF> points(count);
        const auto bytes = static_cast<int32_t>(logits.size() * sizeof(float));
        decodeHeatmaps({1, size, size, channels, qel::kBuffFloat32, bytes, {}, logits.data()}, netW,
                       points);
        return points;
    }

    int size;
    int channels;
    // Must stay below `size` and `channels`: members are initialised in order of declaration, and
    // this one is sized from both.
    std::vector<float> logits = std::vector<float>(size * size * channels);
};

TEST(Heatmaps, PeaksFlatsAndValuesOutOfRange) {
    Heatmaps maps{8, 6};
    maps.at(2, 7, 1) = 40;
    // An infinite peak wins outright, and the NaN in the same channel is ignored. Only a channel
    // made up of NaN alone yields NaN.
    maps.at(6, 1, 2) = INFINITY;
    maps.at(0, 0, 2) = NAN;
    for (int i = 0; i < 8; ++i) {
        maps.at(1, i, 3) = 1e9f;  // together more than a float holds
        for (int j = 0; j < 8; ++j) {
            maps.at(i, j, 4) = -INFINITY;
            maps.at(i, j, 5) = NAN;
        }
    }
    forEachIsa([&] {
        // A cell is 96 / 8 = 12 pixels wide and column x has its centre at 12 * x + 5.5, so the
        // peak at (2, 7) gives (29.5, 89.5). Flat channels give the mean of all centres, 12 * 3.5
        // + 5.5 = 47.5.
        EXPECT_THAT(maps.decode(96, 6),
                    ElementsAre(isAt(47.5, 47.5), isAt(29.5, 89.5), isAt(77.5, 17.5),
                                isAt(17.5, 47.5), isAt(47.5, 47.5), FieldsAre(IsNan(), IsNan())));
    });
}

TEST(Heatmaps, EveryInstructionSetGivesTheSameWeightedMeans) {
    // Only 41 of the 43 channels are decoded, so the step from cell to cell must come from the
    // buffer and not from the number of points.
    Heatmaps maps{13, 43};
    std::minstd_rand random(1);
    std::ranges::generate(maps.logits,
                          [&] { return static_cast<float>(random() % 2000) / 100 - 10; });
    const std::vector<VPointF> points = maps.decode(52, 41);
    for (int i = 0; i < 41; ++i) {
        double mass = 0, x = 0, y = 0;
        for (int row = 0; row < 13; ++row) {
            for (int column = 0; column < 13; ++column) {
                // The point is the mean of the cell centres, weighted by the exponential of the
                // logit. The reference uses the same fast exponential, as its error would
                // otherwise show up in the comparison.
                const double weight = fastExp(maps.at(column, row, i));
                mass += weight;
                x += weight * (4 * column + 1.5);
                y += weight * (4 * row + 1.5);
            }
        }
        EXPECT_THAT(points[i], isAt(x / mass, y / mass));
        forEachIsa(
            [&] { EXPECT_THAT(maps.decode(52, 41)[i], FieldsAre(points[i].x, points[i].y)); });
    }
}

TEST(LandmarkCrop, MarginsShiftAtTheBordersAndStayInTheImage) {
    const VSize image{640, 480};
    // A box of 96 by 48 gains about 0.6 of its size on each side, here 58 and 57 columns, 29 and
    // 28 rows.
    EXPECT_THAT(calcCropBox({200, 150, 296, 198}, image), FieldsAre(142, 121, 353, 226));
    // Near the top left corner the opposite margins are halved as well: 29 columns on the right
    // and 14 rows below.
    EXPECT_THAT(calcCropBox({3, 5, 99, 53}, image), FieldsAre(0, 0, 128, 67));
    EXPECT_THAT(calcCropBox({540, 470, 636, 476}, image), FieldsAre(482, 466, 639, 479));
    EXPECT_THAT(calcCropBox({INT_MIN, INT_MIN, INT_MAX, INT_MAX}, image),
                FieldsAre(0, 0, 639, 479));
    EXPECT_TRUE(isEmpty(
        calcCoarseViews(calcCropBox({INT_MIN, 9, -2000000000, 99}, image), {112, 112}).source));
}

TEST(LandmarkCrop, AnOddEdgeShrinksBothViews) {
    EXPECT_THAT(calcCoarseViews({11, 20, 210, 120}, {112, 112}),
                FieldsAre(FieldsAre(12, 20, 210, 120), FieldsAre(0, 0, 110, 112)));
    // The start moves from 1 to 2 on both axes. That drops one of seven rows, so the target begins
    // 112 / 7 = 16 rows down. The width becomes 38 / 39 of 112, about 109, taken down to the even
    // 108.
    EXPECT_THAT(calcCoarseViews({1, 1, 40, 8}, {112, 112}),
                FieldsAre(FieldsAre(2, 2, 40, 8), FieldsAre(2, 16, 110, 112)));
}

TEST(LandmarkCrop, WhichBoxesAreUsable) {
    // A box needs four pixels each way, also after the image cuts it off: a left edge of 396
    // passes and 397 does not. With the flag set, a box starting at column 5 must also be 100
    // wide, while one starting at column 6 need not be.
    const std::tuple<VRect, bool, bool> cases[] = {
        {{10, 10, 14, 14}, false, true},         {{10, 10, 13, 50}, false, false},
        {{10, 50, 50, 10}, false, false},        {{396, 295, 420, 320}, false, true},
        {{397, 10, 420, 50}, false, false},      {{10, 296, 50, 320}, false, false},
        {{5, 10, 104, 90}, true, false},         {{5, 10, 105, 90}, true, true},
        {{6, 10, 50, 90}, true, true},           {{5, 10, 50, 90}, false, true},
        {{0, INT_MAX, 9, INT_MIN}, false, false}};
    for (const auto& [box, liesAt270, usable] : cases) {
        EXPECT_EQ(isUsableFaceBox(box, {400, 300}, liesAt270), usable) << rectToString(box);
    }
}

TEST(FaceOrientation, RollsFallIntoFourQuarters) {
    // The limits 45, 135, 225 and 315 belong to the lower quarter. Rolls outside 0 to 360 give the
    // fallback, here 7.
    const std::pair<int, int> cases[] = {{-1, 7},    {0, 0},     {45, 0},    {46, 90},
                                         {135, 90},  {136, 180}, {225, 180}, {226, 270},
                                         {315, 270}, {316, 0},   {360, 0},   {361, 7}};
    for (const auto& [roll, orientation] : cases) {
        EXPECT_EQ(orientationOfRoll(roll, 7), orientation) << roll;
    }
}

TEST(FaceOrientation, BrowsClearlyBelowTheChinAreRejected) {
    const LogCapture log;
    struct Case {
        VPointF brows;
        int roll, devRotation;
        bool passes;
    };  // the chin is at (0, 0)
    // The roll decides when it lies in range, otherwise the device rotation does, and with neither
    // (400 and -1) the face passes. Brows about 16 degrees below the level of the chin are
    // tolerated, about 20 degrees are not.
    const Case cases[] = {{{0, -9}, 360, 180, true}, {{0, 9}, 10, 180, false},
                          {{96, 28}, 0, 0, true},    {{94, 34}, 0, 0, false},
                          {{9, 0}, 90, 0, false},    {{0, -9}, 180, 0, false},
                          {{-9, 0}, 270, 0, false},  {{0, 9}, 400, 0, false},
                          {{0, 9}, 400, -1, true},   {{0, 0}, 0, 0, true}};
    for (const auto& [brows, roll, devRotation, passes] : cases) {
        VPointF points[kFacePtsNum] = {};
        std::fill(points + 19, points + 39, brows);
        EXPECT_EQ(judgePointMixByFaceOrt(points, roll, devRotation), passes)
            << brows.x << " " << brows.y << " " << roll;
    }
}

TEST(LandmarkParts, TheHairlineHangsOnTheTemplesTheBrowsAndTheNose) {
    const LogCapture log;
    VPointF face[kFacePtsNum], anchors[4];
    for (int i = 0; i < kFacePtsNum; ++i) {
        // Point i sits at (i, -i), so an expected coordinate reveals which points were taken: 26.5
        // can only be a mean.
        face[i] = {static_cast<float>(i), static_cast<float>(-i)};
    }
    ASSERT_EQ(getSubPts(kPartHair4, face, anchors), 0);
    EXPECT_THAT(anchors,
                ElementsAre(isAt(0, 0), isAt(26.5, -26.5), isAt(18, -18), isAt(102, -102)));
    EXPECT_EQ(getSubPts(0, face, anchors), 3);
    EXPECT_EQ(setSubPts(10, anchors, face), 3);
}

TEST(LandmarkParts, ScoresFollowTheirOwnPoints) {
    std::vector<VPointF> points(kFacePtsNum, {5, 5});
    std::vector<float> scores(kFacePtsNum, 1), parts(kPartScoreNum);
    ZARNObjPts face{.points = points.data(), .scores = scores.data(), .partScores = parts.data()};
    const VImage image{kVIFormatNV21, 10, 10};
    std::fill_n(&scores[19], 10, 0.52f);  // the left eyebrow: 4.5 each
    std::fill_n(&scores[98], 3, 0);       // three of the right eye: 9.5 each, and 2 for its mean
    scores[51] = 0.96f;
    std::fill_n(&scores[75], 11, 0.66f);              // the lip: 3 each
    // Column 10 is the first one outside an image 10 wide. This costs the contour its own score,
    // 0.05, but does not enter the total.
    std::fill_n(points.begin(), 19, VPointF{10, 5});  // the contour lies outside

    calcPartScore(face, image);
    const float total = 1 - (45 + 28.5f + 33 + 1) / 85 / 10;
    const float eye = std::pow(1 - (28.5f + 2) / 16 / 10, 3.0f);
    EXPECT_THAT(parts, Pointwise(FloatNear(1e-4), std::vector<float>{total, 0.05f, 0.55f * 0.55f, 1,
                                                                     1, eye, 1, 1, 1, eye}));
    // One score of 0.69 here takes part 7 from 1 to 0, whereas eleven lip points at 0.66 left it
    // at 1.
    scores[94] = 0.69f;
    calcPartScore(face, image);
    EXPECT_EQ(parts[7], 0);
}

}  // namespace
}  // namespace zarn::test
