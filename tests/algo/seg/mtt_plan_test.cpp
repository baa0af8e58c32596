/*
 * Checks how heads, masks and a caller's box are turned into a limited number of image tiles for a
 * network. Some tests call a single stage, such as covering hair, adding margins or merging, and
 * others run the whole plan through the fixture. The fixture's request and masks are shared state,
 * so a box, rotation or painted area stays in force for later calls in the same test.
 */
#include <climits>
#include <cmath>
#include <random>

#include <gmock/gmock.h>

#include "algo/seg/mtt_plan_stages.h"
#include "image/draw.h"
#include "support/log_capture.h"
#include "support/rect.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

namespace zarn::mtt {
namespace {

using namespace test;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr VSize kNet{512, 512};
constexpr VRect kFrame{0, 0, 1920, 1080};

ZARNObjInfo head(const VRect& box) {
    return {kZARNObjHead, ZARN_LTRB(box)};
}

/// A full HD frame with masks of a tenth of its size, which show nobody until they are painted.
class TilePlanner : public testing::Test {
protected:
    TilePlanner() {
        // 128 counts as background and the 127 of paint() as a person, so the two values sit right
        // at the limit.
        fillRows(rowsOf(mBody), 128);
        fillRows(rowsOf(mHair), 128);
    }

    static void paint(const VImage& mask, const VRect& box) {
        fillBox<uint8_t>(rowsOf(mask), box, 127);
    }

    TilePlan plan(const std::vector<ZARNObjInfo>& objects) {
        mRequest.objects = objects;
        return mtt::plan(mRequest, mCfg);
    }

    LogCapture mLog;
    TestImage mBody{{192, 108}, kVIFormatGray, 3};
    TestImage mHair{{192, 108}, kVIFormatGray, 11};
    MttPortraitConfig mCfg;
    // Must be declared after the masks it is built from. It shares their pixels: painting or
    // randomizing a mask later changes the request as well.
    PlanRequest mRequest{
        .source = {kVIFormatNV21, 1920, 1080}, .body = mBody, .hair = mHair, .net = kNet};
};

TEST(FitTile, PadsToTheNetworkAndStaysInTheRegion) {
    const struct {
        VRect box;
        Point bias;
        VRect tile;
        VSize net = kNet;
    } cases[] = {{{800, 300, 900, 500}, {0, 0}, {594, 144, 1106, 656}},
                 {{800, 300, 900, 500}, {1, 0}, {800, 144, 1312, 656}},
                 {{800, 500, 900, 700}, {-1, -1}, {388, 188, 900, 700}},
                 {{1700, 900, 1900, 1050}, {0, 0}, {1408, 568, 1920, 1080}},
                 {{100, 100, 700, 500}, {0, 0}, {100, 0, 700, 600}},
                 {{100, 100, 1500, 500}, {0, 0}, {100, 0, 1500, 1080}},
                 {{500, 500, 800, 800}, {1, 1}, {500, 500, 1013, 1013}},  // 1.707 times 300
                 {{500, 500, 600, 901}, {1, 1}, {500, 500, 1102, 901}, {300, 200}},
                 {{-5, 10, -5, 20}, {0, 0}, {0, 10, -5, 20}},
                 {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {0, 0}, kFrame}};
    // The first box, 100 by 200, grows to 512 square around its centre (850, 400). A bias of 1
    // keeps the left or top edge in place, and -1 the right or bottom one. At the frame's border a
    // tile is moved inwards, and it is cut if it is larger than the frame. A box larger than the
    // net scales the net's shape: 300 * 401 / 200 = 601.5 becomes 602.
    for (const auto& [box, bias, tile, net] : cases) {
        EXPECT_EQ(fitTile(box, net, kFrame, bias), tile);
    }
}

TEST(MergeScore, FallsWithTheMergedTilesSizeAndEmptiness) {
    // This equals the size ratio 512 * 512 / (612 * 612), about 0.700, times the covered share 512
    // / 612, about 0.837. Below, the size ratio is 1 and two boxes of 128 square cover an eighth
    // of the tile.
    EXPECT_NEAR(mergeScore({0, 0, 512, 512}, {100, 0, 612, 512}, {0, 0, 612, 612}, kNet), 0.5855,
                1e-4);
    EXPECT_EQ(mergeScore({0, 0, 128, 128}, {384, 384, 512, 512}, {0, 0, 512, 512}, kNet), 0.125f);
}

TEST_F(TilePlanner, WithoutHeadsTheOneTileIsThePortraitRegion) {
    const std::vector<ZARNObjInfo> body{{kZARNObjBody, 0, 0, 100, 100}};
    EXPECT_THAT(plan(body).tiles, ElementsAre(kFrame));
    EXPECT_THAT(mLog.take(), HasSubstr("no face/head detected"));

    paint(mBody, {40, 10, 41, 11});
    paint(mBody, {150, 107, 151, 108});
    EXPECT_THAT(plan(body).tiles, ElementsAre(VRect{400, 100, 1510, 1080}));

    mRequest.roiBox = {11, -5, 15, 2001};
    EXPECT_EQ(plan(body).roiSrc, (VRect{10, 0, 16, 1080})) << "whole chroma pairs";
    mRequest.source.format = kVIFormatB8G8R8;
    EXPECT_EQ(plan(body).roiSrc, (VRect{11, 0, 15, 1080}));
}

TEST_F(TilePlanner, AFaceIsABaseUnlessItsCentreLiesInAHead) {
    const ZARNObjInfo objects[] = {{kZARNObjFace, 0, 0, 200, 200},
                                   {kZARNObjFace, 190, 100, 210, 120},
                                   {kZARNObjPet, 500, 500, 600, 600},
                                   head({100, 100, 200, 200})};
    // The first face has its centre (100, 100) on the head's left and top edges, which belong to
    // the head. The second has it at (200, 110), on the right edge, which does not. Heads come
    // first, whatever their place in the input.
    EXPECT_THAT(collectBases(objects),
                ElementsAre(VRect{100, 100, 200, 200}, VRect{190, 100, 210, 120}));
}

TEST_F(TilePlanner, TheCallersBoxHoldsOnlyWhileEveryHeadIsInside) {
    paint(mBody, {70, 20, 110, 60});
    mRequest.roiBox = {800, 300, 1000, 500};
    EXPECT_THAT(plan({head({800, 300, 900, 500})}).tiles, ElementsAre(mRequest.roiBox));
    // A head that sticks out by one pixel discards the caller's box in favour of the region
    // painted in the body mask.
    EXPECT_THAT(plan({head({799, 300, 900, 500})}).tiles, ElementsAre(VRect{700, 200, 1100, 600}));
}

TEST_F(TilePlanner, BasesWithEqualKeysKeepTheirOrder) {
    Boxes column;
    std::vector<int> downwards;
    // There are forty boxes because an unstable sort can keep equal keys in order by luck when the
    // range is short.
    for (int i = 0; i < 40; ++i) {
        column.push_back({0, 400 - 10 * i, 10, 410 - 10 * i});
        downwards.push_back(39 - i);
    }
    EXPECT_TRUE(std::ranges::is_sorted(orderBases(column, 180)));
    EXPECT_EQ(orderBases(column, 270), downwards);
}

TEST_F(TilePlanner, EachHairPixelGoesToTheNearestBase) {
    std::mt19937 random(1);
    for (int round = 0; round < 20; ++round) {
        mHair.randomize(round);
        // For the comparison 1.9 is cut to 1, so in those rounds just the zero pixels count as
        // hair.
        const float threshold = round % 2 == 0 ? 1.9f : 128;
        Boxes bases;
        for (int i = 0; i <= round % 7; ++i) {  // on a coarse grid, for many ties
            const int x = random() % 12 * 200, y = random() % 6 * 200;
            bases.push_back({x - 5, y - 5, x + 5, y + 5});
        }
        Boxes expected(bases.size(), {INT_MAX, INT_MAX, 0, 0});
        for (int y = 0; y < 1080; y += 10) {
            for (int x = 0; x < 1920; x += 10) {
                if (rowsOf(mHair)[y / 10][x / 10] < static_cast<int>(threshold)) {
                    // min_element returns the first of equals, so a tie goes to the lower index,
                    // and a base at the same spot as an earlier one gets no pixels. Distances run
                    // from the pixel's top-left corner to the base's centre.
                    const auto nearest = std::ranges::min_element(bases, {}, [&](const VRect& b) {
                        const int dx = b.left + 5 - x, dy = b.top + 5 - y;
                        return dx * dx + dy * dy;
                    });
                    VRect& box = expected[nearest - bases.begin()];
                    box = unite(box, {x, y, x + 10, y + 10});
                }
            }
        }
        for (size_t i = 0; i < bases.size(); ++i) {
            // A base without hair pixels keeps its own box as its cover.
            expected[i] = isEmpty(expected[i]) ? bases[i] : expected[i];
        }
        EXPECT_EQ(coverHair(mRequest, bases, threshold), expected) << "round " << round;
    }
    EXPECT_THAT(mLog.take(), HasSubstr("no hair assigned, fallback to baseBox"));
}

TEST_F(TilePlanner, MarginsTurnWithTheFrame) {
    mCfg = {.extendL = 0.125f, .extendT = 0.25f, .extendR = 0.5f, .extendB = 4};
    // The factors apply to the 100 by 200 base as the turned head sees it. At 0 the left margin is
    // 0.125 * 100 = 12.5, cut to 12, and the bottom one, 4 * 200, is clipped at 1080. At 90 the
    // head's top faces the frame's left, giving 0.25 * 100 = 25 there and 4 * 100 = 400 on the
    // right.
    const std::pair<int, VRect> cases[] = {{0, {488, 450, 650, 1080}},
                                           {90, {475, 400, 1000, 625}},
                                           {180, {450, 0, 612, 650}},
                                           {270, {100, 475, 625, 700}}};
    for (const auto& [rotation, expanded] : cases) {
        mRequest.rotation = rotation;
        EXPECT_THAT(addMargins(mRequest, {{0, 0, 100, 200}}, {{500, 500, 600, 600}}, mCfg),
                    ElementsAre(expanded));
    }
}

TEST_F(TilePlanner, NeighboursShareATileAndOthersGetTheirOwn) {
    mCfg = {.extendL = 0, .extendT = 0, .extendR = 0, .extendB = 0};
    // The first two pad towards each other and fill one tile exactly. The third, a little further
    // down, joins it. The last is too far away.
    const VRect boxes[] = {
        {700, 400, 828, 528}, {316, 400, 444, 528}, {320, 420, 448, 548}, {100, 950, 228, 1078}};
    std::vector<ZARNObjInfo> lying, standing;
    for (const VRect& box : boxes) {
        lying.push_back(head(box));
        standing.push_back(head({box.top, box.left, box.bottom, box.right}));
    }
    TilePlan result = plan(lying);
    // The three joined tiles span 316 to 832 by 208 to 740. That is 516 by 532, so the width is
    // padded to 532 around x = 574, giving 308 to 840. The last tile is moved right and up to stay
    // in the frame.
    EXPECT_THAT(result.tiles, ElementsAre(VRect{308, 208, 840, 740}, VRect{0, 568, 512, 1080}));
    EXPECT_EQ(result.roiSrc, (VRect{0, 208, 840, 1080}));

    mRequest.source = {kVIFormatNV21, 1080, 1920};
    mRequest.rotation = 90;
    EXPECT_THAT(plan(standing).tiles,
                ElementsAre(VRect{208, 308, 740, 840}, VRect{568, 0, 1080, 512}));
}

TEST_F(TilePlanner, AScoreThatIsNotANumberNeverMerges) {
    const Boxes boxes{{0, 0, 10, 10}, {0, 0, 10, 10}};
    EXPECT_EQ(mergeAndFinalize(mRequest, boxes, {0, 1}, kFrame).size(), 1);
    // An empty region leaves no area to divide by, and comparing the resulting NaN with a limit is
    // false, so even identical boxes stay apart.
    EXPECT_EQ(mergeAndFinalize(mRequest, boxes, {0, 1}, VRect{}).size(), 2);
}

TEST_F(TilePlanner, TheNearestDraftsAreJoinedToKeepTheLimitAndNestedOnesAlways) {
    const Boxes three{{0, 0, 100, 100}, {1000, 0, 1100, 100}, {700, 20, 800, 120}};
    Boxes drafts = three;
    forceMergeToLimit(drafts, 2);
    // The centres (1050, 50) and (750, 70) give 300 * 300 + 20 * 20 = 90400, the smallest squared
    // distance. The joined box takes the lower of the two places.
    EXPECT_THAT(drafts, ElementsAre(three[0], VRect{700, 0, 1100, 120}));
    EXPECT_THAT(mLog.take(), HasSubstr("force merge: i=1 j=2 dist=90400 (maxTiles=2 limit)"));

    drafts = {{10, 10, 20, 20}, three[1], three[0], {1000, 0, 1050, 100}};
    // Four drafts already meet the limit, yet the two that lie inside others are absorbed.
    forceMergeToLimit(drafts, 4);
    EXPECT_THAT(drafts, ElementsAre(three[0], three[1]));
}

TEST_F(TilePlanner, TilesBecomeEvenButStayInsideAnImageOfOddSize) {
    const Boxes drafts{{3, 3, 9, 10}, {20, 0, 26, 50}, {51, 31, 101, 51}};
    // Size is judged after rounding outwards: the first draft becomes 8 by 8 and stays, while the
    // second is still 6 wide and is skipped. The odd edges 101 and 51 survive where they are the
    // image's own border, but with NV12 they drop to 100 and 50.
    EXPECT_THAT(fillTilePlan(drafts, {kVIFormatB8G8R8, 101, 51}).tiles,
                ElementsAre(VRect{2, 2, 10, 10}, VRect{50, 30, 101, 51}));
    EXPECT_THAT(mLog.take(), HasSubstr("skip tile too small ltrb 20 0 26 50"));
    EXPECT_EQ(fillTilePlan(drafts, {kVIFormatNV12, 101, 51}).roiSrc, (VRect{2, 2, 100, 50}));

    const TilePlan none = fillTilePlan({drafts[1]}, mRequest.source);
    EXPECT_THAT(none.tiles, IsEmpty());
    EXPECT_EQ(none.roiSrc, VRect{});
}

TEST_F(TilePlanner, AnyBoxesAndSettingsGiveTilesInsideTheImageAndWithinTheLimit) {
    constexpr int kEdges[] = {INT_MIN, -70000, -1, 0, 301, 700, 1079, 1500, 1921, 70000, INT_MAX};
    // 0.3 is listed twice so that an ordinary factor is drawn more often than any single extreme
    // one.
    constexpr float kFactors[] = {0.3f, 0.3f, 0, -2, 1e30f, -INFINITY, NAN};
    std::mt19937 random(2);
    const auto any = [&](const auto& values) { return values[random() % std::size(values)]; };
    const auto anyBox = [&] { return VRect{any(kEdges), any(kEdges), any(kEdges), any(kEdges)}; };
    paint(mHair, {50, 20, 120, 30});
    mRequest.net = {64, 48};
    for (int round = 0; round < 500; ++round) {
        mCfg = {.maxTiles = 1 + round % 3,
                .frontTh = round % 2 == 0 ? 128 : any(kFactors),
                .extendL = any(kFactors),
                .extendT = any(kFactors)};
        mRequest.roiBox = anyBox();
        // Boxes may be inverted or wider than 32 bits can hold, and the factors may not be finite.
        // Whatever is drawn, the tiles must be non-empty and lie inside the source.
        mRequest.source.width = round % 5 == 0 ? 20 : 1920;  // a mask larger than the frame
        std::vector<ZARNObjInfo> objects(1 + round % 7);
        std::ranges::generate(objects, [&] { return head(anyBox()); });

        const TilePlan result = plan(objects);
        ASSERT_LE(std::ssize(result.tiles), mCfg.maxTiles);
        for (const VRect& tile : result.tiles) {
            ASSERT_TRUE(!isEmpty(tile) && contains(wholeRect(mRequest.source.size()), tile));
        }
    }
}

TEST_F(TilePlanner, DumpsOutlineTheBoxesOnTheHairMask) {
    const DumpDir dumps;
    plan({head({100, 100, 200, 200}), head({1800, 100, 2500, 200})});
    EXPECT_THAT(dumps.files(), ElementsAre("test_mtt_portrait_plan_cover_192x108.gray",
                                           "test_mtt_portrait_plan_exp_192x108.gray",
                                           "test_mtt_portrait_plan_final_192x108.gray",
                                           "test_mtt_portrait_plan_merge_192x108.gray"));
    const std::string cover = dumps.read(dumps.files()[0]);
    ASSERT_EQ(cover.size(), 192 * 108);
    // Row 15 crosses the vertical sides of both outlines. The first box starts at 100 / 10 =
    // column 10. The second reaches past the frame, so its right side is drawn in the last column,
    // 191.
    EXPECT_EQ(cover[15 * 192 + 10], 32);
    EXPECT_EQ(cover[15 * 192 + 191], 96);
    // Between the sides the mask value is unchanged. The cast is needed because 128 does not fit a
    // signed char.
    EXPECT_EQ(static_cast<uint8_t>(cover[15 * 192 + 15]), 128);
}

}  // namespace
}  // namespace zarn::mtt
