/*
 * Checks on hand-sized images how two masks are sampled into a tile's guide, and how a tile's
 * matte is pasted back into the whole picture.
 */
#include "algo/seg/mtt_tile.h"

#include <gmock/gmock.h>

#include "support/test_image.h"

namespace zarn::mtt {
namespace {

using testing::ElementsAre;

test::TestImage gray(VSize size, const std::vector<uint8_t>& values) {
    test::TestImage image(size, kVIFormatGray, 3);
    copyRows(Rows(values.data(), size.width, size.height), rowsOf(image));
    return image;
}

TEST(MattingTile, TheGuideIsTheDarkerOfTwoMasksEachAtItsOwnScale) {
    const auto body = gray({4, 2}, {0, 0, 0, 0, 0, 250, 240, 230});
    const auto hair = gray({8, 1}, {0, 0, 255, 255, 5, 255, 255, 15});
    const test::TestImage guide({6, 2}, kVIFormatGray);
    const VRect tile{4, 8, 16, 16};
    // The body's columns are 1, 1.5, ... 3.5: halves round up, and the last stays inside.
    sampleUnion({body, tile, {16, 16}}, {hair, tile, {16, 16}}, guide);
    // The guide holds 255 minus the darker sample: the first column meets 250 in body and 255 in
    // hair, which gives 255 - 250 = 5.
    EXPECT_THAT(guide.bytes(), ElementsAre(5, 15, 250, 25, 25, 240, 5, 15, 250, 25, 25, 240));
}

TEST(MattingTile, ThePasteCoversEveryPixelThatTheTileTouchesAndNoOther) {
    const auto matte = gray({3, 2}, {1, 2, 3, 4, 5, 6});
    const test::TestImage whole({5, 3}, kVIFormatGray, 2);
    pasteMatte(matte, {whole, {6, 4, 14, 12}, {20, 12}});  // columns 1.5 to 3.5
    // Column 1 lies only half under the tile and is still written, while columns 0 and 4 keep
    // their zeros.
    EXPECT_THAT(whole.bytes(), ElementsAre(0, 0, 0, 0, 0, 0, 1, 3, 3, 0, 0, 4, 6, 6, 0));
    EXPECT_TRUE(whole.paddingIsIntact());
}

}  // namespace
}  // namespace zarn::mtt
