/*
 * Runs portrait segmentation and checks its six results, three masks followed by three grey maps,
 * together with the region of the frame that they cover. The test network hands on the picture's
 * colours as skin, hair and body, and the test detector finds nothing, so the region follows from
 * the boxes in the request. Requests go through segment(), after which regionOf() and resultsAt()
 * read the results from the same host. One test drives PortraitSeg directly, and another runs the
 * bundled models on the demo scene.
 */
#include "algo/seg/seg_portrait.h"

#include <gmock/gmock.h>

#include "abilities/host.h"
#include "algo/base/records.h"
#include "engine/model_records.h"
#include "support/log_capture.h"

namespace zarn::test {
namespace {

using namespace models;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

/// Skin, hair and body are the picture's red, green and blue.
TestModel colourModel(Encoding in = u8(), Encoding out = u8()) {
    Graph graph;
    const Tensor rgb = graph.input("in", {48, 64, 3}, in);
    graph.output("skin", channels(rgb, 0), out);
    graph.output("hair", channels(rgb, 1), out);
    graph.output("body", channels(rgb, 2), out);
    return {"aiseg_psh", graph};
}

TestModel blindDetector(int inputWidth = 32, int boxColumns = 2) {
    Graph graph;
    graph.input("in", {32, inputWidth, 3}, u8());
    graph.constantOutput("boxes", {2, boxColumns, 4}, {0}, u8());
    // A logit of -8 is a score of about 0.0003, far below the 0.5 at which the detector's own test
    // sees boxes appear.
    graph.constantOutput("scores", {2, 2, 1}, {-8}, u8(1, 128));
    return {"aiseg_detforseg", graph};
}

int segment(Host& host, const VImageF& frame, int rotation, std::vector<ZARNObjInfo> boxes = {}) {
    auto request = requestFor<ZARNSegPortraitProcParam>(frame, rotation);
    // The request only points at the boxes; as a by-value parameter they live until run() has
    // returned.
    request.objNum = std::ssize(boxes);
    request.objInfos = boxes.data();
    return host.run(kZARNSegPortrait, request);
}

VRect regionOf(const Host& host) {
    const auto& data = host.get<ZARNObjData>(kZARNSegPortrait);
    EXPECT_TRUE(data.isValid && data.objs[0].isValid);
    return boxOf(data.objs[0]);
}

/// The body, skin and hair masks and then their grey maps, at the centre of a box.
std::array<int, 6> resultsAt(const Host& host, VSize frame, const VRect& box) {
    std::array<int, 6> values{};
    for (int i = 0; i < 6; ++i) {
        // The six results have consecutive keys, starting with the body mask.
        const auto& seg = host.get<ZARNSegData>(kZARNKeyPortraitBody + i);
        EXPECT_TRUE(seg.isValid);
        values[i] = valueAt(seg.mask, frame, box);
    }
    return values;
}

TestImage plainFrame(VSize size, Pixel3 colour) {
    TestImage frame(size, kVIFormatR8G8B8, 7);
    fillRows(rowsOf<Pixel3>(frame), colour);
    return frame;
}

TEST(SegPortrait, ThePatternComesBackInPlaceInsideTheRegionUnderEveryRotation) {
    const TestImage frame = plainFrame({400, 300}, {100, 128, 129});
    const VRect patch{260, 100, 290, 130}, outside{20, 20, 40, 40};
    fillRows(rowsOf<Pixel3>(crop(frame, patch)), {200, 90, 80});

    Host host(abilityXml("SegPortrait"), {colourModel(), blindDetector()});
    // 360, 450 and -90 act as 0, 90 and 270. Under each of them the results are expected at the
    // frame's own coordinates.
    for (const int rotation : {0, 90, 180, 270, 360, 450, -90}) {
        SCOPED_TRACE(rotation);
        ASSERT_EQ(segment(host, frame.api(), rotation,
                          {{7, 201, 101, 250, 150}, {0, 240, 140, 300, 261}}),
                  0);
        // The two boxes together span 201, 101, 300, 261. An eighth of the longer side, 160 / 8 =
        // 20, is added all round, which gives 181, 81, 320, 281, and the edges then move outwards
        // to even numbers.
        EXPECT_EQ(rectToString(regionOf(host)), rectToString({180, 80, 320, 282}));
        // The patch has skin 200, hair 90 and body 80, but the results list the body first. In the
        // next check a body of 129 sets its mask, while hair at 128 does not.
        EXPECT_THAT(resultsAt(host, frame.size(), patch), ElementsAre(0, 255, 0, 80, 200, 90));
        EXPECT_THAT(resultsAt(host, frame.size(), {210, 100, 240, 130}),
                    ElementsAre(255, 0, 0, 129, 100, 128));
        EXPECT_THAT(resultsAt(host, frame.size(), outside), testing::Each(0));
    }
}

// Inversion covers masks, grey maps and the area outside the region: a body of 110 becomes 145,
// and the empty background becomes 255. The box grows by 400 / 8 = 50 and so starts at 1950, which
// leaves the second sample, centred at 1000, outside.
TEST(SegPortrait, RevertInvertsEverythingAndTheBodyGrowsWithTheFrame) {
    const TestImage frame = plainFrame({2400, 100}, {200, 100, 110});
    Host host(abilityXml("SegPortrait", "<IfRevert>1</IfRevert>"),
              {colourModel(), blindDetector()});
    ASSERT_EQ(segment(host, frame.api(), 0, {{0, 2000, 0, 2400, 100}}), 0);
    EXPECT_THAT(resultsAt(host, frame.size(), {2300, 0, 2400, 100}),
                ElementsAre(255, 0, 255, 145, 55, 155));
    EXPECT_THAT(resultsAt(host, frame.size(), {0, 0, 2000, 100}), testing::Each(255));
    for (int i = 0; i < 6; ++i) {
        const VImageF& mask = host.get<ZARNSegData>(kZARNKeyPortraitBody + i).mask;
        // Indices 0 and 3 are the body's mask and grey map. Their 600 is a quarter of the frame's
        // width of 2400.
        EXPECT_EQ(mask.width, i % 3 == 0 ? 600 : 512);
        EXPECT_EQ(mask.height, 512);
    }
}

// A picture this dark is brightened first: 32 becomes 136, 16 becomes 111, and 0 stays. The
// network input then holds the byte divided by its scale, so 136 is stored as 272 at 0.5 and as
// 34816 at 1 / 256, and the three encodings give the same results.
TEST(SegPortrait, SixteenBitInputsTakeTheCorrectedBytesOverTheirScale) {
    const TestImage night = plainFrame({64, 48}, {32, 16, 0});
    for (const Encoding in : {u8(), i16(0.5f), u16(1 / 256.0f)}) {
        Host host(abilityXml("SegPortrait"), {colourModel(in), blindDetector()});
        ASSERT_EQ(segment(host, night.api(), 0), 0);
        EXPECT_THAT(resultsAt(host, night.size(), wholeRect(night.size())),
                    ElementsAre(0, 255, 0, 0, 136, 111));
    }
}

// The margin comes from the box before clipping: -30 to 10 is 40 long, so the right edge is 10 + 5
// = 15, rounded up to 16. A region 80 of 100 wide is kept, but 71 + 10 = 81, rounded to 82,
// becomes the whole frame, and so do reversed boxes, boxes outside and those still empty after
// rounding. The huge boxes have an area or a width that does not fit in 32 bits. At an odd frame
// edge NV12 stops at the even 100 by 74, while B8G8R8 reaches 101 by 75.
TEST(SegPortrait, NoBoxGivesARegionOutsideTheImage) {
    const struct {
        ZARNObjInfo box;
        VRect region;
        VSize size{100, 80};
        int format = kVIFormatNV21;
    } cases[] = {
        {{0, 0, 0, 70, 80}, {0, 0, 80, 80}},
        {{0, 0, 0, 71, 80}, {0, 0, 100, 80}},
        {{0, -30, -30, 10, 10}, {0, 0, 16, 16}},
        {{0, 41, 41, 41, 41}, {40, 40, 42, 42}},
        {{0, 40, 40, 40, 40}, {0, 0, 100, 80}},
        {{0, 60, 10, 20, 30}, {0, 0, 100, 80}},
        {{0, 102, 10, 104, 14}, {0, 0, 100, 80}},
        {{0, 0, 0, 65536, 65536}, {0, 0, 100, 80}},
        {{0, INT_MIN, 10, INT_MAX, 10}, {0, 0, 100, 80}},
        {{0, INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {0, 0, 100, 80}},
        {{0, 81, 61, 101, 75}, {78, 58, 101, 75}, {101, 75}, kVIFormatB8G8R8},
        {{0, 81, 61, 101, 75}, {78, 58, 100, 74}, {101, 75}, kVIFormatNV12},
        // Narrower than a pixel of the masks, and too thin for the detector's letterbox.
        {{0, 4000, 0, 4002, 2}, {4000, 0, 4002, 2}, {8000, 4}},
    };
    const LogCapture log;
    Host host(abilityXml("SegPortrait"), {colourModel(), blindDetector()});
    for (const auto& [box, region, size, format] : cases) {
        SCOPED_TRACE(rectToString(boxOf(box)));
        ASSERT_EQ(segment(host, TestImage(size, format).api(), 90, {box}), 0);
        EXPECT_EQ(rectToString(regionOf(host)), rectToString(region));
    }
}

TEST(SegPortrait, EachFailureHasItsCodeAndReason) {
    const struct {
        int code;
        const char* reason;
        TestModel model = colourModel();
        TestModel detector = blindDetector();
        int format = kVIFormatNV21;
        int rotation = 0;
    } cases[] = {
        {.code = 3, .reason = "Invalid parameter! img format 0x9", .format = kVIFormatGray},
        {.code = 3, .reason = "Invalid parameter! rotation 45", .rotation = 45},
        {4, "unsupported pokt buff type 8", colourModel(f32())},
        {3, "Invalid bufftype 8", colourModel(u8(), f32())},
        {3, "input 0 is 48x32, needs to be square", colourModel(), blindDetector(48)},
        {3, "output 0 has 2 cells, but output 1 has 4", colourModel(), blindDetector(32, 1)},
    };
    for (const auto& [code, reason, model, detector, format, rotation] : cases) {
        LogCapture log;
        Host host(abilityXml("SegPortrait"), {model, detector});
        EXPECT_EQ(segment(host, TestImage({8, 8}, format).api(), rotation), code);
        EXPECT_THAT(log.take(), HasSubstr(reason));
    }
}

TEST(SegPortrait, NoneOfTheSixResultsMayBeMissing) {
    const TempDir dir;
    PortraitSegConfig config{
        .isValid = 1,
        .model = configOf(dir.write("psh.onnx", colourModel().file), "in", "skin hair body"),
        .detModel = configOf(dir.write("det.onnx", blindDetector().file), "in", "boxes scores")};
    config.detModel.isValid = 1;
    PortraitSeg algo(&config);
    ASSERT_EQ(algo.init(), 0);

    const TestImage frame({8, 8}, kVIFormatNV21), mask({8, 8}, kVIFormatGray);
    ZARNSegData result{.mask = mask.api()};
    // segment() cannot pass these pointers, so the algorithm is called directly. All slots share
    // one result, and each is cleared in turn to show that every single one is checked.
    for (int missing = 0; missing < kPortraitResultNum; ++missing) {
        LogCapture log;
        PortraitSegProcParam param{.image = frame.api()};
        std::ranges::fill(param.segDatas, &result);
        param.segDatas[missing] = nullptr;
        EXPECT_EQ(algo.process(param), 3);
        EXPECT_THAT(log.take(), HasSubstr("Invalid parameter! param.segDatas"));
    }
}

TEST(SegPortrait, TheBundledModelsFindThePersonHoweverTheFrameLies) {
    const demo::Picture picture = scene().draw();
    const VSize upright{picture.width(), picture.height()};
    const VRect person = scene().person(), head = scene().head();
    // This is the same eighth of the longer side that the region adds around a box; at the bottom
    // the picture ends at 720.
    const int margin = heightOf(person) / 8;
    const VRect region{person.left - margin, person.top - margin, person.right + margin, 720};
    const VRect hair{head.left, head.top, head.right, scene().face().top};

    Host host;
    for (const int rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        const TestImage frame = frameOf(picture, kVIFormatNV21, rotation);
        ASSERT_EQ(segment(host, frame.api(), rotation), 0);
        EXPECT_GT(overlap(regionOf(host), boxInFrame(region, upright, rotation)), 0.85f);

        const auto masksAt = [&](const VRect& box) {
            const auto all = resultsAt(host, frame.size(), boxInFrame(box, upright, rotation));
            return std::array{all[0], all[1], all[2]};
        };
        // These masks are inverted, in the order body, skin, hair. The face is 0 in body and skin,
        // the hair is 0 in body and hair, and the ball, which belongs to none, is 255 in all
        // three.
        EXPECT_THAT(masksAt(scene().face()), ElementsAre(0, 0, 255));
        EXPECT_THAT(masksAt(hair), ElementsAre(0, 255, 0));
        EXPECT_THAT(masksAt(scene().ball()), ElementsAre(255, 255, 255));
    }
}

TEST(SegPortrait, TheDumpOfTheRegionHoldsOnlyItsOwnBytes) {
    const DumpDir dumps;
    const TestImage frame = TestImage({100, 80}, kVIFormatNV21).randomize();
    Host host(abilityXml("SegPortrait"), {colourModel(), blindDetector()});
    ASSERT_EQ(segment(host, frame.api(), 180, {{0, 84, 64, 100, 80}}), 0);

    const std::string region = dumps.read("test_seg_portrait_roi_img_18x18.nv21");
    // The box of 16 gets a margin of 2 and is clipped by the frame, leaving 82, 62 to 100, 80.
    // NV21 needs 18 * 18 luma bytes and half as many for chroma, 18 * 27 in all. The first byte is
    // therefore luma at row 62, column 82, and the last is chroma at row 39, column 99.
    ASSERT_EQ(region.size(), 18u * 27);
    EXPECT_EQ(static_cast<uint8_t>(region.front()), rowsOf(frame)[62][82]);
    EXPECT_EQ(static_cast<uint8_t>(region.back()), rowsOf(frame, 1)[39][99]);
    EXPECT_EQ(dumps.files().size(), 10u);
    EXPECT_THAT(dumps.files(), Contains("test_PortraitSeg_det_net_in_180_32x32.b8g8r8"));
    EXPECT_THAT(dumps.files(), Contains("test_portrait_seg_out_hair_gray_512x512.gray"));
}

}  // namespace
}  // namespace zarn::test
