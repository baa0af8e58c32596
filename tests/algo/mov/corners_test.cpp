/*
 * Checks the stages that turn an image into well-spaced corner points: the response of each pixel,
 * the choice of peaks, the thinning to a limit, the sort by strength and the minimum distance. The
 * first and last stages are compared with slow reference versions written out here, the others
 * with small inputs whose results can be worked out by hand. Each test feeds its stage directly,
 * so none depends on the output of an earlier one.
 */
#include <cmath>
#include <numeric>
#include <random>

#include <gmock/gmock.h>

#include "algo/mov/hdr_get_good_feature.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

using testing::ElementsAre;
using testing::FieldsAre;

/// The response of one pixel, straight from its definition.
int referenceResponse(Rows<const uint8_t> image, int x, int y) {
    const int width = image.width();
    const int height = image.height();
    // Reflects without repeating the edge pixel: for n = 5, index -1 becomes 1 and 5 becomes 3.
    // This needs n to be at least 2.
    const auto mirror = [](int i, int n) { return i < n ? std::abs(i) : 2 * n - 2 - i; };
    const auto product = [&](int which, int dx, int dy) {
        // The centre of a product is clamped while the pixels around it are mirrored, so beyond
        // the border the window repeats the border's products instead of computing new ones.
        const int u = std::clamp(x + dx, 0, width - 1);
        const int v = std::clamp(y + dy, 0, height - 1);
        const auto p = [&](int i, int j) {
            return image[mirror(v + j, height)][mirror(u + i, width)];
        };
        const int gx = p(1, -1) + 2 * p(1, 0) + p(1, 1) - p(-1, -1) - 2 * p(-1, 0) - p(-1, 1);
        const int gy = p(-1, 1) + 2 * p(0, 1) + p(1, 1) - p(-1, -1) - 2 * p(0, -1) - p(1, -1);
        // A gradient reaches at most 4 * 255 = 1020, and 1020 * 1020 >> 5 is 32512, so each
        // product fits in 16 signed bits.
        return std::array{gx * gx, gy * gy, gx * gy}[which] >> 5;
    };
    const auto window = [&](int which) {
        // Rounds up at each step, so the pairing and nesting below are part of the definition:
        // another order could give a result that differs by one.
        const auto avg = [](int a, int b) { return (a + b + 1) >> 1; };
        const auto p = [&](int dx, int dy) { return product(which, dx, dy); };
        const int edges = avg(avg(p(0, -1), p(0, 1)), avg(p(-1, 0), p(1, 0)));
        const int corners = avg(avg(p(-1, -1), p(1, -1)), avg(p(-1, 1), p(1, 1)));
        // The centre weighs one eighth and the ring of eight neighbours seven eighths.
        return (p(0, 0) + 7 * avg(corners, edges)) >> 3;
    };
    // Halving the two diagonal terms makes a + e minus the radius the smaller eigenvalue of the 2
    // x 2 matrix, with no further division.
    const int a = window(0) >> 1;
    const int e = window(1) >> 1;
    const int b = window(2);
    const float radius = std::sqrt(static_cast<float>(b * b + (a - e) * (a - e)) + 0.5f);
    return std::max(a + e - static_cast<int>(radius), 0);
}

TEST(MotionCorners, TheResponseFollowsItsDefinition) {
    // 2 x 2 is the smallest size that the mirroring allows.
    for (const VSize size : {VSize{2, 2}, {3, 7}, {34, 3}, {85, 11}}) {
        const TestImage image = TestImage(size, kVIFormatGray, 3, 1).randomize();
        for (int y = 0; y < size.height / 2; ++y) {  // the strongest gradients there are
            for (uint8_t& pixel : rowsOf(image)[y]) {
                pixel = pixel < 128 ? 0 : 255;
            }
        }
        forEachIsa([&] {
            const TestImage eig(size, kVIFormatGrayU16, 2);
            ASSERT_EQ(clacCov(image, eig), 0);
            for (int y = 0; y < size.height; ++y) {
                for (int x = 0; x < size.width; ++x) {
                    ASSERT_EQ(rowsOf<uint16_t>(eig)[y][x], referenceResponse(rowsOf(image), x, y))
                        << x << ", " << y << " of width " << size.width;
                }
            }
            EXPECT_TRUE(eig.paddingIsIntact());
        });
    }
}

TEST(MotionCorners, CandidatesAreInnerPeaksThatReachTheThreshold) {
    const TestImage eig({75, 6}, kVIFormatGrayU16, 2);
    // The threshold is 0.01 * 5000 = 50. The 900 lies on the border, the 800 touches it, the 4000
    // touches the 5000 diagonally and 49 is too weak. The equal neighbours of 70 both count as
    // peaks, and the 50 sits in the last inner column and the first inner row.
    const CORNER marks[] = {{0, 2, 900}, {1, 2, 800}, {73, 1, 50},   {9, 2, 70},
                            {10, 2, 70}, {30, 3, 49}, {40, 4, 5000}, {41, 3, 4000}};
    for (const CORNER& mark : marks) {
        rowsOf<uint16_t>(eig)[mark.y][mark.x] = mark.eig;
    }
    forEachIsa([&] {
        // The marks add up to 10939 over 75 * 6 = 450 pixels, and seven of them reach 50, border
        // or not.
        EXPECT_THAT(calcEig(eig, 0.01f), FieldsAre(5000, 50, 10939 / 450, 7));
        std::vector<CORNER> corners(100);
        // A threshold of 0 also admits the 49, but not the pixels that are zero.
        EXPECT_EQ(collectCorners(eig, 0, corners), 5);
        // Rows 1 and 2 give three corners. The 73 places left are too few for another row of 75,
        // so the peak in row 4 is not collected.
        EXPECT_EQ(collectCorners(eig, 50, std::span(corners).first(76)), 3);  // room for one row
        corners.resize(collectCorners(eig, 50, corners));
        EXPECT_THAT(corners, ElementsAre(FieldsAre(73, 1, 50), FieldsAre(9, 2, 70),
                                         FieldsAre(10, 2, 70), FieldsAre(40, 4, 5000)));
    });
}

TEST(MotionCorners, ThinningStartsFromTheAverageWhenThereAreTwiceTooMany) {
    const auto thinned = [](int count) {
        std::vector<CORNER> corners(count);
        for (int i = 0; i < count; ++i) {
            corners[i].eig = 20 - i;
        }
        return limitCornerNum(corners, 5, {.maxEig = 20, .threshold = 1, .avgEig = 17});
    };
    // Nine corners have the levels 20 to 12 and are cut to the five from 20 to 16. Ten are twice
    // the limit, so the search starts at the average of 17; that already shuts out level 16, and
    // fewer than five remain.
    EXPECT_EQ(thinned(5), 5);
    EXPECT_EQ(thinned(9), 5);
    EXPECT_EQ(thinned(10), 2);

    // No threshold can separate equal corners, so all of them go rather than an arbitrary five
    // staying.
    std::vector<CORNER> equals(9, {0, 0, 20});
    EXPECT_EQ(limitCornerNum(equals, 5, {.maxEig = 20}), 0);
}

TEST(MotionCorners, SortingPutsTheLaterOfTwoEqualsFirst) {
    const CORNER corners[] = {{0, 0, 7}, {0, 0, 65535}, {0, 0, 7}, {0, 0, 1}, {0, 0, 9}};
    uint32_t order[5];
    ASSERT_EQ(countSortBigHead(corners, order), 0);
    // The order lists indices from the strongest corner down; the two sevens, at 0 and 2, come out
    // as 2, 0.
    EXPECT_THAT(order, ElementsAre(1, 4, 2, 0, 3));
}

TEST(MotionCorners, SpacingAgreesWithComparingAllPairs) {
    constexpr VSize kSize{101, 77};
    std::vector<CORNER> corners;
    for (int i = 0; i < kSize.width * kSize.height; ++i) {
        corners.push_back({uint16_t(i % kSize.width), uint16_t(i / kSize.width), 1});
    }
    std::vector<uint32_t> order(corners.size());
    std::iota(order.begin(), order.end(), 0);
    // A default-seeded generator repeats the same shuffle in each run.
    std::ranges::shuffle(order, std::mt19937());

    // Distance 0 rejects nothing, so the first 200 in order are taken; at 16 the image is full
    // before 200 points are found.
    for (const int distance : {0, 1, 2, 5, 10, 16}) {
        std::vector<VPointF> points(200);
        points.resize(getCornerByMinDistance(points, corners, order, distance, kSize));
        size_t taken = 0;
        for (size_t rank = 0; rank < order.size() && taken < 200; ++rank) {
            const CORNER corner = corners[order[rank]];
            // Greedy reference: a corner is taken if it is at least `distance` away from each one
            // taken before it, and exactly that far is enough.
            if (std::all_of(points.begin(), points.begin() + taken, [&](VPointF p) {
                    return std::hypot(p.x - corner.x, p.y - corner.y) >= distance;
                })) {
                ASSERT_LT(taken, points.size());
                ASSERT_THAT(points[taken++], FieldsAre(corner.x, corner.y)) << distance;
            }
        }
        // Catches points returned beyond those that the reference takes.
        EXPECT_EQ(taken, points.size());
    }
}

}  // namespace
}  // namespace zarn::test
