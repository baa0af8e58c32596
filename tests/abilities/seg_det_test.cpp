// The portrait detector by itself: a host sees no more of it than the region around its boxes.

#include "algo/seg/seg_det.h"

#include <cmath>

#include <gmock/gmock.h>

#include "abilities/host.h"
#include "engine/model_records.h"

namespace zarn::test {
namespace {

using namespace models;
using testing::ElementsAre;

/// What one cell proposes; the box is in cells, relative to the cell's corner.
struct Proposal {
    int column, row;
    float logit;
    float x = 0.5f, y = 0.5f, logWidth = 0, logHeight = 0;
};

using Found = std::array<int, 5>;  ///< left, top, right, bottom and the score in percent

std::vector<Found> detect(int cells, const std::vector<Proposal>& proposals, VSize frame,
                          int rotation = 0) {
    Values boxes(cells * cells * 4, 0), logits(cells * cells, -4);
    for (const auto& [column, row, logit, x, y, logWidth, logHeight] : proposals) {
        logits[row * cells + column] = logit;
        std::ranges::copy(std::array{x, y, logWidth, logHeight},
                          &boxes[4 * (row * cells + column)]);
    }
    Graph graph;
    graph.input("in", {32, 32, 3}, u8());
    graph.constantOutput("boxes", {cells, cells, 4}, boxes, u8(1 / 32.0f, 100));
    graph.constantOutput("scores", {cells, cells, 1}, logits, u8(1 / 16.0f, 128));

    const TempDir dir;
    ModelConfig config = configOf(dir.write("det.onnx", graph.serialize()), "in", "boxes scores");
    config.isValid = 1;
    segDet detector(&config);
    EXPECT_EQ(detector.init(), 0);

    const TestImage image(frame, kVIFormatNV21);
    segDetProcParam param{.rotation = rotation, .image = image.api()};
    EXPECT_EQ(detector.detectProcess(param), 0);
    std::vector<Found> found;
    for (const segDetObj& obj : std::span(param.objs, param.objNum)) {
        found.push_back({obj.l, obj.t, obj.r, obj.b, static_cast<int>(obj.score * 100)});
    }
    return found;
}

TEST(PortraitDetector, UndoesTheLetterboxAndTheRotation) {
    // The network sees the box at 96 to 128 across and 64 to 96 down, of 256.
    const std::pair<int, Found> cases[] = {{0, {96, 0, 128, 32, 50}},
                                           {90, {64, 64, 96, 96, 50}},
                                           {180, {128, 96, 160, 127, 50}},
                                           {270, {160, 32, 192, 64, 50}}};
    for (const auto& [rotation, box] : cases) {
        EXPECT_THAT(detect(8, {{3, 2, 0}}, {256, 128}, rotation), ElementsAre(box));
    }
}

TEST(PortraitDetector, MergesByScoreAndDropsWhatIsWeakOrOutside) {
    const float wholeFrame = std::log(8.0f);
    const std::vector<Proposal> proposals = {
        {1, 1, 0},                                   // 0.5, and overlapped by
        {2, 1, 3, -0.25f},                           // 0.95 a quarter of a cell to its right
        {5, 5, -0.0625f},                            // just below 0.5
        {0, 6, 1, -1},                               // left of the frame
        {4, 3, 0.5f, 0, 0.5f, wholeFrame, -0.25f},   // 0.62 is too weak for the whole width,
        {4, 7, 0.75f, 0, 0.5f, wholeFrame, -0.25f},  // and 0.67 is not
    };
    EXPECT_THAT(detect(8, proposals, {256, 256}),
                ElementsAre(Found{38, 32, 70, 64, 95}, Found{0, 228, 255, 253, 67}));
}

TEST(PortraitDetector, KeepsTheTenBestOfTheFirstTenThousand) {
    constexpr int kCells = 128;
    std::vector<Proposal> proposals;
    for (int cell = 0; cell < kCells * kCells; ++cell) {
        // Twelve small boxes lie around the limit; the others merge into a few large ones.
        const bool isSmall = cell >= 9989 && cell <= 10000;
        const float logit = isSmall ? 1 + (cell - 9989) * 0.25f : 0;
        const float logSize = isSmall ? 0 : 4;
        proposals.push_back({cell % kCells, cell / kCells, logit, 0.5f, 0.5f, logSize, logSize});
    }
    const std::vector<Found> found = detect(kCells, proposals, {512, 512});
    ASSERT_EQ(found.size(), 10u);
    EXPECT_NEAR(found.front()[0], 9999 % kCells * 4, 1);
    EXPECT_NEAR(found.back()[0], 9990 % kCells * 4, 1);
}

}  // namespace
}  // namespace zarn::test
