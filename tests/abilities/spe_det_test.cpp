/*
 * Feeds the object detector with networks whose outputs are written cell by cell and checks the
 * boxes that come out in frame coordinates. A list of cells becomes three constant outputs per
 * level, a host runs them on a frame, and the resulting objects are copied out of its record.
 * Because the network's answer is fixed, the tests can follow decoding, the score limit, the
 * removal of duplicates, sorting and the caps on their own. Further tests let the network react to
 * its picture, use the bundled model or offer outputs that do not fit.
 */
#include <cmath>

#include <gmock/gmock.h>

#include "abilities/host.h"
#include "algo/base/records.h"
#include "support/log_capture.h"

namespace zarn::test {
namespace {

using namespace models;
using testing::ElementsAre;
using testing::HasSubstr;

const std::string kSection = abilityXml("DetNObj");
constexpr int kSide = 128;  // of the input
// Covers -8 to 7.9375 in steps of 1 / 16, so the default logits 7 and -7 fit without clipping.
constexpr Encoding kFine = u8(1 / 16.0f, 128);

/// What one cell of a level says. The box is in cells.
struct Cell {
    int level, x, y;
    int label;
    float objectness;
    float classLogit = 7;
    // The first two values are the centre's offset from the cell's corner, the last two the
    // natural logarithms of width and height, so zeros there mean a size of one cell.
    Values box = {0.5f, 0.5f, 0, 0};
};

struct Layout {
    std::vector<int> grids = {16, 8, 4};
    int classNum = 80;
    Encoding encoding = kFine;
    float background = -7;  ///< the logits of all other cells and classes
};

// The outputs of a level must come in the order box, objectness, classes, since the detector tells
// them apart by position.
TestModel detector(const std::vector<Cell>& cells, const Layout& layout = {}) {
    Graph graph;
    graph.input("in", {kSide, kSide, 3}, u8());
    for (int level = 0; level < std::ssize(layout.grids); ++level) {
        const int grid = layout.grids[level], count = grid * grid;
        Values boxes(count * 4), objectness(count, layout.background),
            classes(count * layout.classNum, layout.background);
        for (const Cell& cell : cells) {
            if (const int at = cell.y * grid + cell.x; cell.level == level) {
                std::ranges::copy(cell.box, &boxes[at * 4]);
                objectness[at] = cell.objectness;
                // The cell's other classes keep the background logit, so its label wins as long as
                // classLogit is higher.
                classes[at * layout.classNum + cell.label] = cell.classLogit;
            }
        }
        const std::string name = std::to_string(level);
        graph.constantOutput("box" + name, {grid, grid, 4}, boxes, layout.encoding);
        graph.constantOutput("obj" + name, {grid, grid, 1}, objectness, layout.encoding);
        graph.constantOutput("cls" + name, {grid, grid, layout.classNum}, classes, layout.encoding);
    }
    return {"spe_det", graph};
}

/// What the model finds in a frame of four times the input's width and twice its height.
std::vector<ZARNObj> detect(const TestModel& model) {
    Host host(kSection, {model});
    EXPECT_EQ(host.run(kZARNDetNObj, requestFor(TestImage({512, 256}, kVIFormatNV21).api())), 0);
    const auto& found = host.get<ZARNObjData>(kZARNDetNObj);
    // An invalid record yields an empty list. The objects are copied because the host ends here.
    return {found.objs, found.objs + (found.isValid ? found.objNum : 0)};
}

/// The sizes are approximate, since the exponential is.
MATCHER_P2(IsObject, type, box, "") {
    *result_listener << "type " << arg.type << " " << rectToString(boxOf(arg));
    return arg.isValid && arg.type == type && overlap(boxOf(arg), box) > 0.9f;
}

// The first cell lies on the grid of 16, where a cell is 8 pixels wide. Its centre is (3.25 * 8,
// 2.75 * 8) = (26, 22) and its size 16 x 8, which makes 18 to 34 by 18 to 26. The frame is four
// times as large, hence 72, 72, 136, 104. Of two equal boxes of one class the better stays, while
// another class keeps its own. The box of class 0 reaches beyond the frame and is clipped.
TEST(SpeDet, ThreeLevelsOfEightyClassesGiveEachObjectOnceBestFirst) {
    const std::vector<ZARNObj> objects = detect(detector({
        {0, 3, 2, 79, 2, 7, {0.25f, 0.75f, std::log(2.0f), 0}},
        {1, 4, 2, 17, 4, 7, {0, 0, std::log(2.0f), std::log(2.0f)}},
        {2, 2, 1, 17, 3, 7, {0, 0, 0, 0}},  // the same object again
        {2, 1, 1, 56, 1, 7, {1, 0, 0, 0}},  // and as another class
        {2, 3, 0, 0, 0.5f, 7, {0.5f, 0.5f, 1, 1}},
        {0, 9, 1, 5, 0.85f, 0.85f},  // 0.7 times 0.7
    }));
    ASSERT_THAT(
        objects,
        ElementsAre(IsObject(17, VRect{192, 64, 320, 192}), IsObject(79, VRect{72, 72, 136, 104}),
                    IsObject(56, VRect{192, 64, 320, 192}), IsObject(0, VRect{274, 0, 512, 238})));
    EXPECT_NEAR(objects[0].score, 0.981f, 0.002f);
    EXPECT_EQ(objects[3].r, 512);
    EXPECT_EQ(objects[3].t, 0);
}

TEST(SpeDet, TheBestTwentyAreKept) {
    std::vector<Cell> cells;
    for (int i = 0; i < 25; ++i) {
        // The cells are two apart and their boxes one cell large, so none overlaps another.
        // Objectness grows with i, so classes 24 down to 5 remain.
        cells.push_back({0, i % 8 * 2, i / 8 * 2, i, 1 + i / 8.0f});
    }
    const std::vector<ZARNObj> objects = detect(detector(cells));
    ASSERT_EQ(objects.size(), 20);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(objects[i].id, i);
        EXPECT_EQ(objects[i].type, 24 - i);
    }
}

TEST(SpeDet, DecodingStopsAtTenThousandCandidates) {
    // All 100 * 100 cells of the first level pass, since sigmoid(2) squared is about 0.78, and
    // they use up the ten thousand candidates. The special cell at (99, 99) is the last one still
    // decoded; the better one of class 1 on the next level is never reached.
    const Layout crowded{.grids = {100, 4}, .classNum = 3, .background = 2};
    const auto objects = detect(detector({{0, 99, 99, 2, 5}, {1, 0, 0, 1, 7}}, crowded));
    ASSERT_EQ(objects.size(), 20);
    EXPECT_EQ(objects[0].type, 2);
    EXPECT_EQ(objects[1].type, 0) << "the first of equal classes";
}

// The exponential of 89 is about 4.5e38, more than a float can hold. A class logit of -89 or a box
// side of 89 or 120 therefore drops its cell. Large positive logits do no harm, as the last cell
// shows.
TEST(SpeDet, ValuesBeyondTheExponentialsRangeMakeNoCandidate) {
    const Layout coarse{.encoding = u8(1, 128), .background = -120};
    EXPECT_THAT(detect(detector({{0, 1, 1, 1, 120, -89},
                                 {0, 3, 1, 2, 9, 9, {0, 0, 89, 0}},
                                 {0, 5, 1, 3, 9, 9, {0, 0, 0, 120}},
                                 {0, 7, 1, 4, 120, 120, {0, 0, 0, 0}}},
                                coarse)),
                ElementsAre(IsObject(4, VRect{208, 16, 240, 48})));
}

TEST(SpeDet, ThePictureLiesInTheTopLeftCornerOnGreyThatEveryCallRenews) {
    // Each of 2 x 2 cells answers when its part of the input is not the grey.
    Graph graph;
    const Tensor red = channels(averagePool(graph.input("in", {16, 16, 3}, u8()), 8), 0);
    graph.constantOutput("box", {2, 2, 4}, {0.5f, 0.5f, 0, 0}, kFine);
    // Grey 128 gives the logit -2, too low for a find, while black gives 510, which the encoding
    // clips to nearly 8.
    graph.output("obj", abs(red - 128) * 4 - 2, kFine);
    graph.constantOutput("cls", {2, 2, 1}, {7}, kFine);
    Host host(kSection, {{"spe_det", graph}});

    const TestImage black({64, 32}, kVIFormatB8G8R8);
    ASSERT_EQ(host.run(kZARNDetNObj, requestFor(black.api(), 0)), 0);
    // Upright, the picture fills the left half of the input, whereas the call before filled the
    // top half. Were the grey not renewed, the top right cell would still see black and add a
    // third object.
    ASSERT_EQ(host.run(kZARNDetNObj, requestFor(black.api(), 270)), 0);
    const auto& found = host.get<ZARNObjData>(kZARNDetNObj);
    EXPECT_THAT(std::vector(found.objs, found.objs + found.objNum),
                ElementsAre(IsObject(0, VRect{32, 0, 64, 32}), IsObject(0, VRect{0, 0, 32, 32})));
}

TEST(SpeDet, TheBundledModelBoxesTheBallUnderEveryRotation) {
    // One host serves all four rotations, so the scaled picture changes between lying and upright
    // from call to call.
    Host host;
    const demo::Scene small(640, 360);
    const demo::Picture picture = small.draw();
    for (const int rotation : {0, 90, 180, 270}) {
        const TestImage frame = frameOf(picture, kVIFormatNV21, rotation);
        ASSERT_EQ(host.run(kZARNDetNObj, requestFor(frame.api(), rotation)), 0);
        const auto& found = host.get<ZARNObjData>(kZARNDetNObj);
        ASSERT_EQ(found.objNum, 1) << rotation;
        EXPECT_THAT(found.objs[0], IsObject(0, boxInFrame(small.ball(), {640, 360}, rotation)));
    }
}

// Scaling 2000 x 2 down to a width of 128 leaves 0.128 rows, thus none. The last frame is
// processed without error, yet finding nothing also leaves the record invalid.
TEST(SpeDet, WithoutAFindOrAfterAFailureTheRecordStaysInvalid) {
    LogCapture log;
    Host host(kSection, {detector({})});
    const std::tuple<VSize, int, int> cases[] = {
        {{8, 8}, kVIFormatGray, 4},
        {{2000, 2}, kVIFormatNV21, 5},  // shrinks to nothing
        {{8, 8}, kVIFormatNV12, 0}};
    for (const auto& [size, format, code] : cases) {
        EXPECT_EQ(host.run(kZARNDetNObj, requestFor(TestImage(size, format).api())), code);
        EXPECT_FALSE(host.get<ZARNObjData>(kZARNDetNObj).isValid);
    }
    const std::string lines = log.take();
    EXPECT_THAT(lines, HasSubstr("a 2000x2 source is scaled to nothing"));
    EXPECT_THAT(lines, HasSubstr("candBoxesNum 0"));
}

// Outputs are taken in threes: 4 box channels, 1 for objectness, then the classes, whose number is
// free. The members of a group must agree in height, which the last case breaks in its second
// group.
TEST(SpeDet, AModelThatDoesNotFitIsRefusedWithTheMismatch) {
    const std::tuple<std::vector<Shape>, Encoding, const char*> cases[] = {
        {{{4, 4, 4}, {4, 4, 1}, {4, 4, 9}},
         f32(),
         "output 1 is of type float32, needs int8 or uint8 (to give a float export an integer "
         "output, take it from a QuantizeLinear node)"},
        {{{4, 4, 4}, {4, 4, 1}}, kFine, "it has 2 outputs"},
        {{{4, 4, 4}, {4, 4, 9}, {4, 4, 1}}, kFine, "output 1 has channel count 9, needs 1"},
        {{{4, 4, 2}, {4, 4, 1}, {4, 4, 9}}, kFine, "output 0 has channel count 2, needs 4"},
        {{{4, 4, 4}, {4, 4, 1}, {4, 4, 9}, {2, 2, 4}, {2, 2, 1}, {1, 2, 9}},
         kFine,
         "output 5 has height 1, needs 2"}};
    for (const auto& [shapes, encoding, reason] : cases) {
        Graph graph;
        graph.input("in", {8, 8, 3}, u8());
        for (size_t i = 0; i < shapes.size(); ++i) {
            graph.constantOutput("out" + std::to_string(i), shapes[i], {0}, encoding);
        }
        LogCapture log;
        Host host(kSection, {{"spe_det", graph}});
        EXPECT_EQ(host.run(kZARNDetNObj, requestFor(TestImage({8, 8}, kVIFormatNV21).api())), 3);
        EXPECT_THAT(log.take(), HasSubstr(reason));
    }
}

}  // namespace
}  // namespace zarn::test
