// What the segmenters' networks get to see: region, letterbox and exposure.

#include <gmock/gmock.h>

#include "algo/seg/seg_det.h"
#include "algo/seg/seg_gamma.h"
#include "algo/seg/seg_sod.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

// The expected regions fit a margin of an eighth of the longer side, with edges then moved
// outwards to even numbers: 200 / 8 = 25 turns 100 and 300 into 75 and 325, then 74 and 326.
// Several boxes are joined first. At the border of an odd-sized NV21 source the even limit wins,
// 100 instead of 101, while R8G8B8 keeps 101. Extreme coordinates must not overflow, and a box
// with its left beyond its right gives the whole image.
TEST(SodRoi, GrowsAroundTheBoxesAndStaysInside) {
    const struct {
        VImage source;
        std::vector<VRect> boxes;
        VRect roi;
    } cases[] = {
        {{kVIFormatNV21, 1000, 1000}, {{100, 200, 300, 400}}, {74, 174, 326, 426}},
        {{kVIFormatNV21, 1000, 1000},
         {{100, 100, 120, 120}, {90, 110, 169, 111}},
         {80, 90, 180, 130}},
        {{kVIFormatNV21, 1280, 960}, {{0, 0, 1280, 960}}, {0, 0, 1280, 960}},
        {{kVIFormatR8G8B8, 101, 75}, {{81, 61, 101, 75}}, {78, 58, 101, 75}},
        {{kVIFormatNV21, 101, 75}, {{81, 61, 101, 75}}, {78, 58, 100, 74}},
        {{kVIFormatNV21, 100, 80}, {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}}, {0, 0, 100, 80}},
        {{kVIFormatNV21, 100, 80}, {{60, 10, 20, 30}}, {0, 0, 100, 80}}};
    for (const auto& [source, boxes, roi] : cases) {
        EXPECT_EQ(rectToString(SodSeg::calcRoi(std::ssize(boxes), boxes.data(), source)),
                  rectToString(roi));
    }
}

// The turned source is fitted into 320 by 320: 1920 by 1080 becomes 320 by 180, leaving (320 -
// 180) / 2 = 70 above and below. For 1000 by 710 the height of 227.2 is cut to 224, hence the
// margin of 48. At 45 degrees the region is neither turned nor centred.
TEST(PortraitLetterbox, CentresTheTurnedSource) {
    const struct {
        VSize source;
        int rotation;
        VRect region;
    } cases[] = {{{1920, 1080}, 0, {0, 70, 320, 250}},
                 {{1920, 1080}, 90, {70, 0, 250, 320}},
                 {{700, 1000}, 180, {48, 0, 272, 320}},
                 {{710, 1000}, 270, {0, 48, 320, 272}},
                 {{1920, 1080}, 45, {0, 0, 320, 180}}};
    const TestImage input({320, 320}, kVIFormatB8G8R8);
    for (const auto& [size, rotation, region] : cases) {
        // The source is described by format and size alone, since no pixel of it is needed to
        // place the region.
        const VImage source{kVIFormatNV21, size.width, size.height};
        EXPECT_EQ(imageToString(segDet::letterbox(input, source, rotation)),
                  imageToString(crop(input, region)));
    }
}

// The neighbouring cases pin the limits: a uniform 39 brightens the mid grey to 207 and 40 leaves
// it alone; 200 darkens it to 39 and 199 does not.
TEST(PortraitGamma, FollowsTheLight) {
    const struct {
        std::vector<uint8_t> lumas;
        int midGrey;  ///< what becomes of 128
    } cases[] = {{{100}, 128},     {{39}, 207},          {{40}, 128},
                 {{20, 60}, 207},  {{200}, 39},          {{199}, 128},
                 {{70, 255}, 168}, {{20, 70, 127}, 168}, {{20, 70, 128}, 128}};
    for (const auto& [lumas, midGrey] : cases) {
        const TestImage measured({12, 2}, kVIFormatNV21, 4);
        for (int i = 0; i < 24; ++i) {
            // The pattern repeats over 24 pixels, a multiple of 1, 2 and 3, so the lumas of a case
            // get equal shares.
            rowsOf(measured)[i / 12][i % 12] = lumas[i % lumas.size()];
        }
        const TestImage rgb({1, 1}, kVIFormatR8G8B8);
        // Black and white must stay put under whichever curve is chosen; only the middle value
        // tells the curves apart.
        rowsOf<Pixel3>(rgb)[0][0] = {0, 128, 255};
        gammaTransform(measured, rgb);
        EXPECT_THAT(rgb.bytes(), testing::ElementsAre(0, midGrey, 255));
    }
}

// One pixel in 16 is lit, at every fourth column and row. The lit share therefore reveals the
// step: 1/16 when all pixels are read, 1/4 at a step of 2, and 1 at a step of 4. The sizes 320 by
// 240 and 640 by 480 still belong to the denser step.
TEST(PortraitGamma, SamplesALargerImageMoreSparsely) {
    const std::pair<VSize, float> cases[] = {
        {{320, 240}, 1 / 16.0f}, {{320, 244}, 1 / 4.0f}, {{640, 480}, 1 / 4.0f}, {{640, 484}, 1}};
    for (const auto& [size, share] : cases) {
        const TestImage image(size, kVIFormatNV12);
        for (int y = 0; y < size.height; y += 4) {
            for (int x = 0; x < size.width; x += 4) {
                rowsOf(image)[y][x] = 255;
            }
        }
        EXPECT_FLOAT_EQ(measureLight(image).high, share);
    }
}

}  // namespace
}  // namespace zarn::test
