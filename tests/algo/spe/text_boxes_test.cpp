/*
 * Checks the path from a map of text probabilities to upright boxes in the source picture. Map
 * paints small synthetic maps and runs the whole calculation through boxes(), so most tests state
 * just a drawing and the expected edges. The regions and hulls in between are compared with a slow
 * pixel walk over noise. The last test reads the log and the dumped pictures of the stages.
 */
#include <cmath>
#include <numbers>
#include <random>
#include <set>

#include <gmock/gmock.h>

#include "algo/base/dump.h"
#include "algo/spe/spe_ocr.h"
#include "algo/spe/text_regions.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using Edges = std::array<int, 4>;

class Map : public TestImage {
public:
    explicit Map(VSize size) : TestImage(size, kVIFormatGrayFLOAT, 8) {}

    /// Raises each pixel to probabilityAt(x, y).
    Map& paint(const std::function<float(int, int)>& probabilityAt) {
        // Taking the maximum lets several shapes share a map. A NAN from the callback would be
        // dropped here, because the comparison with it is false.
        const Rows<float> rows = rowsOf<float>(*this);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                rows[y][x] = std::max(rows[y][x], probabilityAt(x, y));
            }
        }
        return *this;
    }

    Map& block(int x, int y, int w, int h, float probability = 1) {
        // Unlike paint, this overwrites, so it can also erase with 0 or store NAN.
        fillRows(rowsOf<float>(*this).window(x, y, w, h), probability);
        return *this;
    }

    /// A line with round ends and a soft rim, as a network draws it.
    Map& stroke(VPointF centre, float halfLength, float radius, float degrees) {
        const float angle = degrees * std::numbers::pi_v<float> / 180;
        const float c = std::cos(angle), s = std::sin(angle);
        return paint([=](int x, int y) {
            const float dx = x - centre.x, dy = y - centre.y;
            // How far the pixel lies past the end of the centre line, measured along it; 0 beside
            // the line. This is what rounds the ends.
            const float beyond = std::max(std::abs(dx * c + dy * s) - halfLength, 0.0f);
            return 0.5f + (radius - std::hypot(beyond, dy * c - dx * s)) / 4;
        });
    }

    // Without a source size the map's own size is used, so the edges come back in map pixels.
    std::vector<Edges> boxes(OcrPost settings = {0.5f}, VSize source = {}, int maxNum = 20) const {
        OcrResult result;
        EXPECT_EQ(
            SpeOcr::calcRotatedBox(result, settings, *this, source.width ? source : size(), maxNum),
            0);
        std::vector<Edges> edges;
        for (const VRect& box : std::span(result.boxes, result.boxNum)) {
            edges.push_back({box.left, box.top, box.right, box.bottom});
        }
        return edges;
    }
};

TEST(TextBoxes, ABlockGrowsByItsAreaOverItsPerimeterAndIsScaledIntoTheSource) {
    const Map map = Map({80, 40}).block(20, 10, 40, 12);
    EXPECT_THAT(map.boxes(), ElementsAre(Edges{20, 10, 59, 21}));
    // The sides run between pixel centres, 39 by 11. The margin is 1.5 * 429 / 100 = 6.4, which
    // takes 20 to 13.6 and then 14, and 59 to 65.4 and then 65.
    EXPECT_THAT(map.boxes({0.5f, 0.9f, 1.5f}), ElementsAre(Edges{14, 4, 65, 27}));
    // Edges are rounded in the map before they are scaled: 14 * 2.5 = 35, whereas 13.6 * 2.5 would
    // give 33. Then 65 * 2.5 = 162.5 is cut to 162.
    EXPECT_THAT(map.boxes({0.5f, 0, 1.5f}, {200, 30}), ElementsAre(Edges{35, 3, 162, 20}));
    // Even an infinite margin must end at the borders of the source.
    for (const float huge : {1e6f, 1e30f, INFINITY}) {
        EXPECT_THAT(map.boxes({0.5f, 0, huge}, {32760, 30}), ElementsAre(Edges{0, 0, 32760, 30}));
    }
}

TEST(TextBoxes, WhatGivesNoBox) {
    const auto blank = [] { return Map({24, 24}); };
    const std::pair<const char*, Map> cases[] = {
        {"one pixel", Map({1, 1}).block(0, 0, 1, 1)},
        {"at the threshold", blank().block(2, 2, 9, 9, 0.5f)},
        {"not a number", blank().block(2, 2, 9, 9, NAN)},
        {"a first side of 3", blank().block(2, 2, 20, 4)},
        {"no area", blank().block(2, 2, 1, 20)},
        {"no extreme point",
         blank().paint([](int x, int y) { return y < 6 && x >= y && x < y + 15; })}};
    for (const auto& [name, map] : cases) {
        EXPECT_THAT(map.boxes(), IsEmpty()) << name;
    }
    // Two columns by five rows pass with an upright side of 4, though the other side is just 1;
    // the 20 by 4 block above fails with an upright side of 3.
    const Map justEnough = blank().block(2, 2, 2, 5);
    EXPECT_EQ(justEnough.boxes().size(), 1);
    EXPECT_THAT(justEnough.boxes({0.5f, 0.95f}), IsEmpty());
    EXPECT_THAT(justEnough.boxes({0.5f}, {}, -1), IsEmpty());
}

TEST(TextBoxes, ARoundedLineGetsTheBoundsOfItsRectangleAtEverySlant) {
    constexpr float kHalfLength = 30, kRadius = 6.5f;
    constexpr float kLong = kHalfLength + kRadius;
    // Area over perimeter of a rectangle with the half sides L and R is 4LR / (4(L + R)). Here
    // that is 36.5 * 6.5 / 43 = 5.5, and times 1.5 it makes a margin of 8.3.
    constexpr float kMargin = 1.5f * kLong * kRadius / (kLong + kRadius);
    for (int degrees = 0; degrees < 180; degrees += 7) {
        const auto boxes =
            Map({128, 128}).stroke({64, 64}, kHalfLength, kRadius, degrees).boxes({0.5f, 0, 1.5f});
        ASSERT_EQ(boxes.size(), 1) << degrees;
        const float angle = degrees * std::numbers::pi_v<float> / 180;
        const float c = std::abs(std::cos(angle)), s = std::sin(angle);
        // Half the width of the grown rectangle once turned: both half sides projected onto the x
        // axis. The sine needs no abs below 180 degrees.
        const float reachX = (kLong + kMargin) * c + (kRadius + kMargin) * s;
        const float reachY = (kLong + kMargin) * s + (kRadius + kMargin) * c;
        const std::array expected{64 - reachX, 64 - reachY, 64 + reachX, 64 + reachY};
        EXPECT_THAT(boxes[0], testing::Pointwise(testing::FloatNear(2), expected)) << degrees;
    }
}

TEST(TextBoxes, LinesThatTouchByACornerShareABoxAndTheMapsEdgesJoinNothing) {
    EXPECT_THAT(Map({40, 20}).block(0, 0, 20, 6).block(20, 6, 20, 6).boxes(), testing::SizeIs(1));
    // The right block ends in the last column and the left one starts in the first, so a scan that
    // ran on from one row into the next would join them at rows 6 and 7.
    EXPECT_THAT(Map({40, 20}).block(21, 0, 19, 8).block(0, 6, 20, 14).boxes(),
                ElementsAre(Edges{21, 0, 39, 7}, Edges{0, 6, 19, 19}));
}

TEST(TextBoxes, OnlyTheFirstRegionsAndBoxesCount) {
    // The grid has 50 blocks, but the default limit stops after 20, which is two rows of ten; the
    // last box is therefore the tenth of the second row.
    const Map grid = Map({60, 30}).paint([](int x, int y) { return x % 6 < 5 && y % 6 < 5; });
    ASSERT_EQ(grid.boxes().size(), 20);
    EXPECT_EQ(grid.boxes().back(), (Edges{54, 6, 58, 10}));

    // 1000 crumbs, each too small for a box, above a line.
    Map crumbs({300, 40});
    crumbs.paint([](int x, int y) { return y < 30 && x % 3 < 2 && y % 3 < 2; }).block(9, 32, 50, 6);
    EXPECT_THAT(crumbs.boxes(), IsEmpty());
    // Clearing the top half of the first crumb leaves two pixels, too few to count as a region.
    // The line then moves from place 1001 to 1000 and is found.
    EXPECT_THAT(crumbs.block(0, 0, 2, 1, 0).boxes(), ElementsAre(Edges{9, 32, 58, 37}));
}

// Scaling the right edge multiplies 69000 by 32760, about 2.26e9, which is more than a 32-bit int
// holds; dividing by 70000 gives 32292.
TEST(TextBoxes, ProductsOfLargeCoordinatesDoNotOverflow) {
    const Map wide = Map({70000, 6}).block(1000, 0, 68001, 6);
    EXPECT_THAT(wide.boxes({0.5f}, {32760, 600}), ElementsAre(Edges{468, 0, 32292, 500}));
}

/// The regions by a plain walk from pixel to pixel, each as the list of its visits to its border.
std::vector<std::vector<MapPoint>> walkBorders(Rows<const float> map) {
    const auto isText = [&](MapPoint p) {
        return p.x >= 0 && p.y >= 0 && p.x < map.width() && p.y < map.height() && map[p.y][p.x] > 0;
    };
    std::set<MapPoint> seen;
    std::vector<std::vector<MapPoint>> borders;
    for (int i = 0; i < map.width() * map.height(); ++i) {
        std::vector<MapPoint> stack{{i % map.width(), i / map.width()}}, border;
        if (!isText(stack[0]) || seen.contains(stack[0])) {
            continue;
        }
        // A pixel is marked as seen when popped, not when pushed, so it can be visited repeatedly
        // and listed more than once. Three pixels in an L make four visits: the second neighbour
        // is pushed by the start and again by the first neighbour.
        while (!stack.empty()) {
            const MapPoint p = stack.back();
            stack.pop_back();
            seen.insert(p);
            int textNum = 0;
            for (int n = 0; n < 9; ++n) {
                const MapPoint q{p.x + n % 3 - 1, p.y + n / 3 - 1};
                textNum += isText(q);
                if (isText(q) && !seen.contains(q)) {
                    stack.push_back(q);
                }
            }
            // Nine counts the pixel itself and its eight neighbours, so a full count means it lies
            // inside. Beyond the map nothing is text, which makes edge pixels border.
            if (textNum < 9) {
                border.push_back(p);
            }
        }
        // Visits are counted here, not distinct pixels, so the L of three is kept while a pair is
        // dropped.
        if (border.size() >= 4) {
            borders.push_back(border);
        }
    }
    return borders;
}

TEST(TextRegions, RunsGiveTheRegionsAndHullsOfAWalkOverNoise) {
    std::mt19937 random(1);
    for (const unsigned percent : {15, 25, 35, 45, 80, 100}) {
        const Map map = Map({67, 41}).paint([&](int, int) { return random() % 100 < percent; });
        std::vector<std::vector<MapPoint>> borders = walkBorders(rowsOf<float>(map));
        TextFlags flags;
        // The threshold 0 matches the test in walkBorders, and both sides list regions by their
        // first pixel in reading order, which lets them be compared by index.
        ASSERT_EQ(flags.create(rowsOf<float>(map), 0), 0);
        const std::vector<TextRegion> regions = flags.takeRegions(1000);
        ASSERT_EQ(regions.size(), borders.size()) << percent;
        for (size_t i = 0; i < regions.size(); ++i) {
            std::ranges::sort(borders[i]);  // by columns: the chain works in any direction
            // The row ends are enough, because a pixel between the two ends of a run cannot be a
            // corner of the hull.
            EXPECT_EQ(convexHull(rowEndsOf(regions[i])), convexHull(borders[i])) << percent;
        }
    }
}

TEST(TextBoxes, TheLogAndTheDebugPictureShowEachStage) {
    const DumpDir dumps(kDumpExtraBit);
    LogCapture log(4);
    EXPECT_THAT(Map({9, 8}).boxes(), IsEmpty());
    // A map without text stops after the first picture, so no later stage leaves a file.
    EXPECT_THAT(dumps.files(), ElementsAre("test_speOcrOutput_flgImg_9x8.gray"));

    Map({9, 8}).block(1, 0, 6, 5).block(8, 7, 1, 1).boxes({0.5f, 0, 1});
    const std::string lines = log.take();
    EXPECT_THAT(lines, HasSubstr("bbox[0 ] 1   0    1   4    6   4    6   0  \n"));
    EXPECT_THAT(lines,
                HasSubstr("feat[0 ] 1   0    6   0    1   4    6   4    6   4    11  4  \n"));
    // Text is marked with 8. The length is passed explicitly because the expected bytes begin with
    // a zero.
    EXPECT_EQ(dumps.read("test_flg_9x8.gray").substr(0, 3), std::string("\0\10\10", 3));

    const std::string picture = dumps.read("test_tmp_9x8.gray");
    const auto at = [&](int x, int y) { return static_cast<uint8_t>(picture.at(y * 9 + x)); };
    // In turn: inside the block, on its top edge, at its corner, at the corner of the grown box,
    // the lone pixel and the background. The margin is 20 / 18 = 1.1, so the corner (1, 4) moves
    // to (0, 5).
    EXPECT_THAT((std::array{at(3, 2), at(3, 0), at(1, 4), at(0, 5), at(8, 7), at(8, 0)}),
                ElementsAre(8, 16, 32, 128, 8, 0));
}

}  // namespace
}  // namespace zarn::test
