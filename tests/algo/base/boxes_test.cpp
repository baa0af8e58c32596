/*
 * Checks two steps that follow box detection: mapping a box from the padded network input back to
 * the source image, and merging boxes that overlap. Both tests compare geometry through one
 * matcher, which bounds the summed error of the four fields.
 */
#include "algo/base/boxes.h"

#include <gmock/gmock.h>

namespace zarn::test {
namespace {

MATCHER_P(IsBox, expected, "") {
    *result_listener << arg.x << " " << arg.y << " " << arg.w << " " << arg.h;
    return std::abs(arg.x - expected.x) + std::abs(arg.y - expected.y) +
               std::abs(arg.w - expected.w) + std::abs(arg.h - expected.h) <
           1e-5f;
}

// Unrotated, the source shrinks to 100x50 with 25 rows of padding above it, so the quarter's
// centre lies at y = (25 + 12.5) / 100 = 0.375.
TEST(Boxes, ALetterboxedBoxComesBackToTheSameSourcePlaceUnderEveryRotation) {
    // A 400x200 source in a 100x100 input; its top left quarter, as the network sees it.
    const std::pair<int, CentreBox> cases[] = {{0, {0.25f, 0.375f, 0.5f, 0.25f}},
                                               {90, {0.625f, 0.25f, 0.25f, 0.5f}},
                                               {180, {0.75f, 0.625f, 0.5f, 0.25f}},
                                               {270, {0.375f, 0.75f, 0.25f, 0.5f}}};
    for (const auto& [rotation, seen] : cases) {
        EXPECT_THAT(undoLetterbox(seen, {100, 100}, {400, 200}, rotation),
                    IsBox(CentreBox{0.25f, 0.25f, 0.5f, 0.5f}))
            << rotation;
    }
}

TEST(Boxes, OverlappingBoxesOfOneTypeMergeByWeightBestFirst) {
    std::vector<DetBox> boxes = {{{0.5f, 0.5f, 0.4f, 0.4f}, 0.7f, 1},
                                 {{0.6f, 0.5f, 0.4f, 0.4f}, 0.6f, 0},
                                 {{0.5f, 0.5f, 0.4f, 0.4f}, NAN, 0},
                                 {{0.5f, 0.5f, 0.4f, 0.4f}, 0.9f, 0},
                                 {{0.1f, 0.1f, 0.1f, 0.1f}, 0.8f, 0}};
    const int kept = mergeWeighted(boxes, [](DetBox& box, const CentreBox& mean, auto absorbed) {
        // Assigning through the base replaces only the geometry; the score and type of the box
        // stay.
        static_cast<CentreBox&>(box) = mean;
        box.mergeNum += absorbed.size();
    });
    // Five boxes leave three: the one with a NaN score is dropped and the 0.6 box joins the 0.9
    // one.
    ASSERT_EQ(kept, 3);
    // The merged x is (0.9 * 0.5 + 0.6 * 0.6) / 1.5 = 0.54.
    EXPECT_THAT(boxes[0], IsBox(CentreBox{0.54f, 0.5f, 0.4f, 0.4f}));
    EXPECT_EQ(boxes[0].mergeNum, 2);
    EXPECT_EQ(boxes[1].score, 0.8f);
    EXPECT_EQ(boxes[2].type, 1);
}

}  // namespace
}  // namespace zarn::test
