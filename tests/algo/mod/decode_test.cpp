/*
 * Tests how two detectors' raw output grids become candidate boxes in coordinates relative to the
 * grid. A fixture builds grids that yield no candidate, and each test plants a few cells that
 * should, addressed by buffer, column, row and channel. The typed tests run for float, uint8_t and
 * int8_t outputs alike. The last test instead lets every cell pass, to reach the capacity of the
 * list.
 */
#include <gmock/gmock.h>

#include "algo/mod/mod_decode.h"
#include "plain_buffers.h"

namespace zarn::test {
namespace {

template <typename T>
class ModDecode : public testing::Test {
protected:
    ModDecode() { EXPECT_EQ(list.allocate(), 0); }

    /// Each buffer has a zero point of its own.
    void add(VSize grid, int channels, float fill) {
        const int index = static_cast<int>(outputs.buffs.size());
        outputs.add(grid, channels, fill, 0.125f, index + (std::is_signed_v<T> ? -20 : 100));
    }

    // Triple t takes the buffers 3t for the box, 3t + 1 for the objectness and 3t + 2 for the
    // classes, which is how the test below finds its indices.
    void add1AngleOutputs(VSize grid, float objectness) {
        for (int triple = 0; triple < 6; ++triple) {
            add(grid, 4, 0);
            add(grid, 1, objectness);
            add(grid, 3, 0);
        }
    }

    void add4AngleOutputs(VSize grid, bool allBackground) {
        for (const int anchorNum : {5, 9, 9, 5}) {
            add(grid, 4 * anchorNum, 0);
            add(grid, 2 * anchorNum, 0);
            // The index runs over all anchors of all cells, so the channel offset deliberately
            // leaves the first cell and walks through the whole buffer. Without this edge for the
            // background, two equal logits would give 0.5 and pass the threshold.
            for (int i = 0; allBackground && i < grid.width * grid.height * anchorNum; ++i) {
                outputs.plant(std::ssize(outputs.buffs) - 1, 0, 0, {0.125f}, 2 * i);
            }
        }
    }

    PlainBuffers<T> outputs;
    BoxList list;
};

using ElementTypes = testing::Types<float, uint8_t, int8_t>;
TYPED_TEST_SUITE(ModDecode, ElementTypes);

TYPED_TEST(ModDecode, TheOneAngleDetectorGivesFacesFirstAndThenTheBestPositiveClass) {
    this->add1AngleOutputs({8, 4}, -0.125f);
    auto& planted = this->outputs;
    planted.plant(6, 5, 2, {0.5f, -0.25f, 1, 0});
    planted.plant(7, 5, 2, {2});
    // The cells yield a body, nothing because no class is positive, a head because the first of
    // two equal classes wins, and a pet.
    const std::vector<float> classes[] = {{1, 0, 0}, {0, 0, -1}, {-1, 2, 2}, {0, 1, 3}};
    for (int x = 0; x < 4; ++x) {
        // The sigmoid of 0 is 0.5, exactly the threshold passed below.
        planted.plant(16, x, 3, {0});  // just enough
        planted.plant(17, x, 3, classes[x]);
    }
    planted.plant(11, 0, 0, {5, 0, 0});  // a class without objectness

    ASSERT_EQ(decode1Angle(this->list, planted.buffs, 0.5f), 0);
    const std::span<const DetBox> boxes = this->list.candidates();
    ASSERT_EQ(boxes.size(), 4);
    EXPECT_THAT((std::array{boxes[0].type, boxes[1].type, boxes[2].type, boxes[3].type}),
                testing::ElementsAre(kZARNObjFace, kZARNObjBody, kZARNObjHead, kZARNObjPet));
    EXPECT_FLOAT_EQ(boxes[0].x, 5.5f / 8);
    EXPECT_FLOAT_EQ(boxes[0].y, 1.75f / 4);
    EXPECT_NEAR(boxes[0].w, 2.769f / 8, 1e-3) << "the fast exponential of 1";
    EXPECT_NEAR(boxes[0].h, 0.971f / 4, 1e-3);
    EXPECT_NEAR(boxes[0].score, 0.88f, 0.01);
    EXPECT_FLOAT_EQ(boxes[3].x, 3.0f / 8);
}

TYPED_TEST(ModDecode, TheFourAngleDetectorMovesAndScalesItsAnchors) {
    this->add4AngleOutputs({8, 4}, true);
    auto& planted = this->outputs;
    planted.plant(1, 0, 0, {1, 1}, 2 * 4);   // level 0, size 5: just enough
    planted.plant(5, 6, 1, {-1, 1}, 2 * 7);  // level 2, size 1.5 at 0.75
    // Offsets count a tenth of the anchor size: 2 * 0.1 * 1.5 moves x by 0.3. Sizes grow by the
    // exponential of a fifth: 5 / 5 gives a factor of e.
    planted.plant(4, 6, 1, {2, -4, 5, 0}, 4 * 7);
    planted.plant(7, 7, 3, {0, 1}, 2 * 4);  // level 3, size 1.25

    ASSERT_EQ(decode4Angle(this->list, planted.buffs, 0.5f), 0);
    const std::span<const DetBox> boxes = this->list.candidates();
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_FLOAT_EQ(boxes[0].w, 5.0f / 8);
    EXPECT_FLOAT_EQ(boxes[1].x, (6.75f + 0.3f) / 8);
    EXPECT_FLOAT_EQ(boxes[1].y, (1.75f - 0.6f) / 4);
    EXPECT_FLOAT_EQ(boxes[1].w, 1.5f * std::exp(1.0f) / 8);
    EXPECT_FLOAT_EQ(boxes[1].h, 1.5f / 4);
    EXPECT_NEAR(boxes[1].score, 0.8808f, 1e-4);
    EXPECT_FLOAT_EQ(boxes[2].h, 1.25f / 4);
}

using ModDecodeBytes = ModDecode<int8_t>;

TEST_F(ModDecodeBytes, DenseGridsKeepTheFirstTenThousandCandidates) {
    add1AngleOutputs({64, 64}, 1);
    ASSERT_EQ(decode1Angle(list, outputs.buffs, 0.5f), 0);
    ASSERT_EQ(list.num, 10000);
    // Two grids of 4096 cells leave 1808 places in the third, whose last index 1807 is row 28,
    // column 15.
    EXPECT_FLOAT_EQ(list.boxes[9999].x, 15.0f / 64);
    EXPECT_FLOAT_EQ(list.boxes[9999].y, 28.0f / 64);

    list.num = 0;
    outputs = {};
    // There are 20 * 20 * 28 = 11200 anchors, all at exactly 0.5.
    add4AngleOutputs({20, 20}, false);
    ASSERT_EQ(decode4Angle(list, outputs.buffs, 0.5f), 0);
    EXPECT_EQ(list.num, 10000);
}

}  // namespace
}  // namespace zarn::test
