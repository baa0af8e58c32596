/*
 * Checks three abilities that each return a single mask under their own id. redHost() builds a
 * host whose network outputs the picture's red, redOf() computes the mask expected from that red,
 * and maskOf() reads the real one for a comparison byte by byte. For the noise picture the network
 * has the size of the frame, so no scaling blurs the values. SegSod and SegPT turn their mask back
 * to the frame's orientation, while SegSky leaves it as the network saw it.
 */
#include <gmock/gmock.h>

#include "abilities/host.h"
#include "support/log_capture.h"
#include "support/rotated.h"

namespace zarn::test {
namespace {

using namespace models;
using testing::ElementsAre;
using testing::HasSubstr;

struct Segmenter {
    uint32_t id;
    const char* section;
    const char* model;
};

constexpr Segmenter kSky{kZARNSegSky, "SegSky", "sky_seg"};
constexpr Segmenter kSod{kZARNSegSod, "SegSod", "aiseg_segsod"};
constexpr Segmenter kPt{kZARNSegPT, "SegPT", "aiseg_dxo"};

/// A host whose network hands on the picture's red, and as many further colours as asked.
Host redHost(const Segmenter& segmenter, VSize size, const std::string& settings = "",
             Encoding out = u8(), int channelNum = 1) {
    Graph graph;
    const Tensor rgb = graph.input("in", {size.height, size.width, 3}, u8());
    graph.output("out", channels(rgb, 0, channelNum), out);
    return {abilityXml(segmenter.section, settings), {{segmenter.model, graph}}};
}

/// The red of an R8G8B8 image, each byte sent through `map`.
TestImage redOf(const TestImage& frame, int (*map)(int)) {
    // The expected mask is built in the frame's orientation; a test that needs it turned does so
    // itself.
    TestImage red(frame.size(), kVIFormatGray);
    for (int y = 0; y < frame.height; ++y) {
        std::ranges::transform(rowsOf<Pixel3>(frame)[y], rowsOf(red).row(y),
                               [=](const Pixel3& pixel) { return map(pixel[0]); });
    }
    return red;
}

std::vector<uint8_t> maskOf(const Host& host, uint32_t key) {
    const auto& seg = host.get<ZARNSegData>(key);
    EXPECT_TRUE(seg.isValid);
    // Whole rows are copied by their stride, so comparing with the bytes of an expected image
    // checks the row length as well as the values.
    const auto* first = static_cast<const uint8_t*>(seg.mask.data[0]);
    return {first, first + seg.mask.height * seg.mask.stride[0]};
}

const TestImage kNoise = TestImage({72, 72}, kVIFormatR8G8B8, 5).randomize();

TEST(SegSod, ThePatternComesBackInPlaceUnderEveryRotation) {
    Host host = redHost(kSod, kNoise.size(), "<IfRevert>1</IfRevert>");
    for (const int rotation : {0, 90, 180, 270, 360, -90}) {
        ASSERT_EQ(host.run(kSod.id, requestFor(kNoise.api(), rotation)), 0);
        EXPECT_EQ(maskOf(host, kSod.id), redOf(kNoise, [](int v) { return 255 - v; }).bytes());
    }
}

TEST(SegSod, ANonSquareOutputIsScaledBackIntoItsMask) {
    // In a mask of 40 by 20 the patch covers columns 28 to 40 and rows 2 to 8, so of the four
    // points only row 5, column 34 lies inside it. At 90 and 270 degrees the output turned back is
    // 20 by 40 and has to be stretched to the shape of the mask.
    const TestImage frame({80, 80}, kVIFormatR8G8B8);
    fillRows(rowsOf(crop(frame, {56, 8, 80, 32})), 200);
    Host host = redHost(kSod, {40, 20});
    for (const int rotation : {0, 90, 180, 270, -90}) {
        ASSERT_EQ(host.run(kSod.id, requestFor(frame.api(), rotation)), 0);
        const Rows<uint8_t> mask = rowsOf(host.get<ZARNSegData>(kSod.id).mask);
        EXPECT_THAT((std::array{mask[5][5], mask[5][34], mask[15][5], mask[15][34]}),
                    ElementsAre(0, 200, 0, 0));
    }
}

TEST(SegPT, LowScoresAreSetAndComeBackInPlaceUnderEveryRotation) {
    Host host = redHost(kPt, kNoise.size());
    for (const int rotation : {0, 90, 180, 270, 360, -90}) {
        ASSERT_EQ(host.run(kPt.id, requestFor(kNoise.api(), rotation)), 0);
        // The limit lies between 126, which gives 255, and 127, which gives 0.
        EXPECT_EQ(maskOf(host, kPt.id),
                  redOf(kNoise, [](int v) { return v < 127 ? 255 : 0; }).bytes());
    }
}

TEST(SegSky, TheMaskStaysAsTheNetworkSawIt) {
    Host host = redHost(kSky, kNoise.size());
    // Sky is marked with 1 and everything else with 255; a score of 128 is the lowest that counts
    // as sky.
    const TestImage sky = redOf(kNoise, [](int v) { return v >= 128 ? 1 : 255; });
    for (const int rotation : {0, 90, 180, 270}) {
        ASSERT_EQ(host.run(kSky.id, requestFor(kNoise.api(), rotation)), 0);
        EXPECT_EQ(maskOf(host, kSky.id), rotated(sky, rotation).bytes());
    }
}

// The mask has 16 * 8 = 128 pixels and the setting asks for at least 3 of sky. With 2 they are
// dropped and all 128 are 255; with 3 they stay, which leaves 125. The value 128 only just counts
// as sky, and the second patch covers the first, so the frame needs no reset.
TEST(SegSky, TooLittleSkyIsNone) {
    const TestImage frame({16, 8}, kVIFormatR8G8B8);
    Host host = redHost(kSky, frame.size(), "<FliterTh>3</FliterTh>");
    for (const int count : {2, 3}) {
        fillRows(rowsOf(crop(frame, {0, 7, count, 8})), 128);
        ASSERT_EQ(host.run(kSky.id, requestFor(frame.api())), 0);
        EXPECT_EQ(std::ranges::count(maskOf(host, kSky.id), 255), count < 3 ? 128 : 125);
    }
}

// SegSod reports the angle for turning the mask back, hence 360 - 45 = 315 in its message. The
// network is 16 by 8 here, which SegPT refuses for a rotation of 270 because it turns its mask
// only as a square.
TEST(SingleMaskSeg, EachFailureHasItsCodeAndReason) {
    const struct {
        Segmenter segmenter;
        int code;
        const char* reason;
        int format = kVIFormatNV21;
        int rotation = 0;
        Encoding out = u8();
        int channelNum = 1;
    } cases[] = {
        {kSod, 3, "unsupported img format 0x9", kVIFormatGray},
        {kPt, 3, "unsupported img format 0x9", kVIFormatGray},
        {kSky, 4, "SkySeg::convertImg failed! ret 4", kVIFormatGray},
        {kSod, 3, "Invalid rotation 315", kVIFormatNV21, 45},
        {kPt, 3, "ImgOps::grayRotate failed! ret 3", kVIFormatNV21, INT_MAX},
        {kPt, 3, "needs to be square for rotation 270", kVIFormatNV21, 270},
        {kSod, 3, "Invalid bufftype 8", kVIFormatNV21, 0, f32()},
        {kPt, 3, "output 0 is of type uint16", kVIFormatNV21, 0, u16()},
        {kSod, 3, "output 0 has channel count 2", kVIFormatNV21, 0, u8(), 2},
        {kSky, 4, "do not support out chanNum 2", kVIFormatNV21, 0, u8(), 2},
    };
    for (const auto& [segmenter, code, reason, format, rotation, out, channelNum] : cases) {
        LogCapture log;
        Host host = redHost(segmenter, {16, 8}, "", out, channelNum);
        EXPECT_EQ(host.run(segmenter.id, requestFor(TestImage({8, 8}, format).api(), rotation)),
                  code);
        EXPECT_THAT(log.take(), HasSubstr(reason));
    }
}

TEST(SingleMaskSeg, TheBundledModelsFollowTheScene) {
    const DumpDir dumps;
    Host host;
    const auto skyFaceAndBall = [&](uint32_t id) {
        EXPECT_EQ(host.run(id, requestFor(sceneFrame())), 0);
        const auto at = [&](const VRect& box) {
            return valueAt(host.get<ZARNSegData>(id).mask, {1280, 720}, box);
        };
        return std::array{at({0, 0, 100, 100}), at(scene().face()), at(scene().ball())};
    };
    EXPECT_THAT(skyFaceAndBall(kSky.id), ElementsAre(1, 255, 255));
    EXPECT_THAT(skyFaceAndBall(kSod.id), ElementsAre(0, testing::Ge(254), 178));
    EXPECT_THAT(skyFaceAndBall(kPt.id), ElementsAre(0, 255, 0));

    // The names are expected in sorted order, not in the order of the runs: the dxo files come
    // first although SegPT ran last.
    EXPECT_THAT(
        dumps.files(),
        ElementsAre("test_seg_dxo_net_in_512x512.r8g8b8", "test_seg_dxo_net_out_512x512.gray",
                    "test_seg_dxo_out_512x512.gray", "test_seg_sod_net_in_512x512.r8g8b8",
                    "test_seg_sod_out_512x512.gray", "test_seg_sod_roi_img_1280x720.nv21",
                    "test_sky_seg_net_in_0_512x512.r8g8b8"));
}

}  // namespace
}  // namespace zarn::test
