#include <gmock/gmock.h>

#include "abilities/host.h"
#include "algo/base/records.h"
#include "image/draw.h"
#include "support/log_capture.h"
#include "support/rect.h"
#include "support/rotated.h"

namespace zarn::test {
namespace {

using namespace models;
using testing::HasSubstr;
using testing::IsSupersetOf;

constexpr Shape kRgb{32, 32, 3};
constexpr Shape kGray{32, 32, 1};

std::string section(const std::string& settings = "") {
    return abilityXml("SegMattingPortrait", settings);
}

/// Both outputs are what `matte` makes of the two inputs.
TestModel modelOf(const std::function<Tensor(const Tensor& rgb, const Tensor& guide)>& matte) {
    Graph graph;
    const Tensor rgb = graph.input("rgb", kRgb, u8());
    const Tensor guide = graph.input("guide", kGray, u8());
    graph.output("alpha", matte(rgb, guide), u8());
    graph.output("trimap", matte(rgb, guide), u8());
    return {"aiseg_pm", graph};
}

/// The outputs hold `values`, or else 0, whatever the inputs hold.
TestModel shapedModel(const std::vector<Shape>& inputs, const std::vector<Shape>& outputs,
                      Encoding encoding = u8(), const Table& values = {{0}, {0}}) {
    Graph graph;
    Tensor last;
    for (size_t i = 0; i < inputs.size(); ++i) {
        last = graph.input(std::string("in").append(std::to_string(i)), inputs[i], u8());
    }
    // The engine loads no model whose last input leads nowhere.
    const Tensor zero = mix(globalMaxPool(last), {Values(last.shape.channels, 0)});
    graph.output("alpha", graph.constant(outputs[0], values[0]) + zero, encoding);
    graph.constantOutput("trimap", outputs[1], values[1], encoding);
    return {"aiseg_pm", graph};
}

/// A request with all that it points to. The masks show nobody at first.
struct Matting {
    Matting(const VImageF& frame, VSize maskSize)
        : request(requestFor<ZARNSegMattingPortraitProcParam>(frame)),
          body(maskSize, kVIFormatGray, 5),
          hair(maskSize, kVIFormatGray, 2),
          masks{{.type = kZARNMaskBody, .img = body.api()},
                {.type = kZARNMaskHair, .img = hair.api()}} {
        fillRows(rowsOf(body), 200);
        fillRows(rowsOf(hair), 255);
    }

    void add(int type, const VRect& box) { setBox(objects.emplace_back(ZARNObjInfo{type}), box); }

    int runOn(Host& host) {
        request.maskNum = masks.size();
        request.masks = masks.data();
        request.objNum = objects.size();
        request.objInfos = objects.data();
        return host.run(kZARNSegMattingPortrait, request);
    }

    ZARNSegMattingPortraitProcParam request;
    TestImage body, hair;
    std::vector<ZARNMaskInfo> masks;
    std::vector<ZARNObjInfo> objects;
};

/// No heads, so the one tile is the whole frame.
Matting wholeFrame(const TestImage& frame) {
    Matting matting(frame.api(), frame.size());
    matting.add(kZARNObjBody, {});
    return matting;
}

const ZARNObjSegData& resultOf(const Host& host) {
    return host.get<ZARNObjSegData>(kZARNSegMattingPortrait);
}

std::vector<uint8_t> bytesOf(Rows<const uint8_t> rows) {
    const TestImage copy({rows.width(), rows.height()}, kVIFormatGray);
    copyRows(rows, rowsOf(copy));
    return copy.bytes();
}

TEST(MttPortrait, APatternComesBackInPlaceAcrossTilesUnderEveryRotation) {
    const TestImage frame = TestImage({120, 60}, kVIFormatB8G8R8, 4).randomize();
    const VRect tiles[] = {{8, 4, 40, 36}, {80, 24, 112, 56}};
    Matting matting(frame.api(), frame.size());
    matting.add(kZARNObjHead, {88, 32, 104, 48});
    matting.add(kZARNObjFace, {16, 12, 32, 28});
    matting.body.randomize(2);
    rowsOf(matting.body)[0][0] = rowsOf(matting.body)[59][119] = 0;

    // The network gives the brighter of the picture's red and the guide.
    const TestImage expected(frame.size(), kVIFormatGray);
    copyRows(rowsOf(matting.body), rowsOf(expected));
    for (const VRect& tile : tiles) {
        for (int y = tile.top; y < tile.bottom; ++y) {
            for (int x = tile.left; x < tile.right; ++x) {
                uint8_t& value = rowsOf(expected)[y][x];
                value = std::min<int>(value, 255 - rowsOf<Pixel3>(frame)[y][x][2]);
            }
        }
    }

    const LogCapture log;
    Host host(section("<extendL>0</extendL><extendT>0</extendT>"
                      "<extendR>0</extendR><extendB>0</extendB>"),
              {modelOf([](auto rgb, auto guide) { return max(channels(rgb, 0), guide); })});
    for (const int rotation : {0, 90, 180, 270, 360, -90, 450}) {
        SCOPED_TRACE(rotation);
        matting.request.devRotation = rotation;
        ASSERT_EQ(matting.runOn(host), 0);
        const ZARNObjSegData& result = resultOf(host);
        ASSERT_TRUE(result.isValid && result.objNum == 2);
        EXPECT_EQ(boxOf(result), wholeRect(frame.size()));
        EXPECT_EQ(bytesOf(rowsOf(result.mask)), expected.bytes());
        for (int i = 0; i < 2; ++i) {
            const ZARNObjMask& tile = result.objMasks[i];
            EXPECT_TRUE(tile.isValid && tile.id == i && tile.kind == 1);
            EXPECT_EQ(boxOf(tile), tiles[i]);
            EXPECT_EQ(bytesOf(rowsOf(tile.mask)), bytesOf(rowsOf(crop(expected, tiles[i]))));
        }
    }
}

TEST(MttPortrait, TheAlphaCountsNearItsSoftEdgeAndTheTrimapElsewhereAndBothAreTurnedBack) {
    Values alpha(kGray.size(), 0);
    const TestImage expected({32, 32}, kVIFormatGray);
    fillRows(rowsOf(expected), 255 - 100);
    for (const auto& [x, y, value] :
         {std::array{5, 4, 6}, {20, 9, 249}, {8, 25, 5}, {25, 25, 250}}) {
        alpha[y * 32 + x] = value;
        if (y < 25) {
            fillBox<uint8_t>(rowsOf(expected), {x - 3, y - 3, x + 4, y + 4}, 255);
            rowsOf(expected)[y][x] = 255 - value;
        }
    }

    const LogCapture log;
    Host host(section(), {shapedModel({kRgb, kGray}, {kGray, kGray}, u8(), {alpha, {100}})});
    const TestImage frame({50, 40}, kVIFormatNV12);
    Matting matting = wholeFrame(frame);
    matting.request.devRotation = -270;
    ASSERT_EQ(matting.runOn(host), 0);
    EXPECT_EQ(bytesOf(rowsOf(resultOf(host).objMasks[0].mask)), rotated(expected, 270).bytes());
}

TEST(MttPortrait, TheLastBodyMaskWithABoxGivesTheRegion) {
    LogCapture log;
    Host host(section(), {shapedModel({kRgb, kGray}, {kGray, kGray})});
    const TestImage frame({400, 300}, kVIFormatNV21);
    Matting matting = wholeFrame(frame);
    matting.masks.insert(matting.masks.begin(), {.type = kZARNMaskBody});
    const auto tileFor = [&](int reference, const VRect& box) {
        matting.masks[0].refWidth = matting.masks[0].refHeight = reference;
        setBox(matting.masks[0], box);
        EXPECT_EQ(matting.runOn(host), 0);
        return boxOf(resultOf(host).objMasks[0]);
    };
    EXPECT_EQ(tileFor(40, {1, 2, 11, 22}), (VRect{10, 14, 110, 166}));
    EXPECT_EQ(tileFor(0, {1, 2, 11, 22}), wholeRect(frame.size()));
    EXPECT_EQ(tileFor(1, {INT32_MIN, 0, INT32_MAX, INT32_MAX}), wholeRect(frame.size()));
    EXPECT_EQ(tileFor(1200, {1197, 1196, 1200, 1200}), (VRect{398, 298, 400, 300}));

    tileFor(40, {50, 0, 60, 10});
    EXPECT_FALSE(resultOf(host).isValid || resultOf(host).objNum) << "a region beside the frame";
    EXPECT_THAT(log.take(), HasSubstr("proc: empty tiles / roiSrc, skip"));
}

TEST(MttPortrait, BadRequestsAreRefusedWithTheirReason) {
    const std::pair<void (*)(Matting&), const char*> cases[] = {
        {[](Matting& m) { m.request.srcImg.format = kVIFormatGray; }, "img format 0x9"},
        {[](Matting& m) { m.request.devRotation = 45; }, "rotation 45"},
        {[](Matting& m) { m.masks[0].type = kZARNMaskSkin; }, "img format 0x0"},
        {[](Matting& m) { m.masks[1].img = m.request.srcImg; }, "img format 0x12"},
        {[](Matting& m) { m.objects.clear(); }, "param.objNum 0"},
        {[](Matting& m) { m.objects.resize(258); }, "257 heads and faces"}};
    LogCapture log;
    Host host(section(), {shapedModel({kRgb, kGray}, {kGray, kGray})});
    const TestImage frame({40, 40}, kVIFormatNV21);
    for (const auto& [spoil, reason] : cases) {
        Matting matting = wholeFrame(frame);
        spoil(matting);
        EXPECT_EQ(matting.runOn(host), 3);
        EXPECT_THAT(log.take(), HasSubstr(std::string("Invalid parameter! ") + reason));
    }
    EXPECT_EQ(wholeFrame(frame).runOn(host), 0);
}

TEST(MttPortrait, ModelsAndSettingsThatDoNotFitAreRefused) {
    constexpr Shape kWide{32, 40, 1};
    const TestModel good = shapedModel({kRgb, kGray}, {kGray, kGray});
    const struct {
        TestModel model;
        int code;
        const char* reason;
        const char* settings = "";
    } cases[] = {
        {shapedModel({kRgb}, {kGray, kGray}), 6, "buffer count mismatch (iBuffs=1 oBuffs=2"},
        {shapedModel({kRgb, kGray}, {{7, 8, 1}, kGray}), 6, "dim too small (in=32x32 out=8x7)"},
        {shapedModel({kRgb, kWide}, {kGray, kGray}), 6, "(body) 40x32 != iBuffs[0] (rgb) 32x32"},
        {shapedModel({kRgb, kGray}, {kGray, kWide}), 6, "(trimap) 40x32 != oBuffs[0] (alpha)"},
        {shapedModel({kRgb, kGray}, {{8, 8, 1}, {8, 8, 1}}), 4, "expand failed! ret 4"},
        {shapedModel({kGray, kGray}, {kGray, kGray}), 3, "input 0 has channel count 1"},
        {shapedModel({kRgb, kGray}, {kGray, kGray}, f32()), 3, "output 0 is of type float32"},
        {shapedModel({kRgb, kGray}, {kWide, kWide}), 3, "rotation 270 needs square buffers"},
        {shapedModel({{32, 40, 3}, kWide}, {kGray, kGray}), 3, "rotation 270 needs square"},
        {good, 3, "maxTiles 0", "<maxTiles>0</maxTiles>"},
        {good, 3, "create results failed", "<maxTiles>-1</maxTiles>"}};
    const TestImage frame({40, 40}, kVIFormatR8G8B8);
    for (const auto& [model, code, reason, settings] : cases) {
        LogCapture log;
        Host host(section(settings), {model});
        Matting matting = wholeFrame(frame);
        matting.request.devRotation = -90;
        EXPECT_EQ(matting.runOn(host), code) << reason;
        EXPECT_THAT(log.take(), HasSubstr(reason));
    }
}

TEST(MttPortrait, TheBundledModelCutsTheHeadOutOfACoarseMask) {
    const VSize size{1280, 720};
    const VRect head = scene().head();
    const VRect face = scene().face();
    Matting matting(sceneFrame(), {640, 360});
    matting.add(kZARNObjHead, head);
    // Only the face's box is given: the matte should grow past it where there is hair.
    fillBox<uint8_t>(rowsOf(matting.hair),
                     {face.left / 2, face.top / 2, face.right / 2, face.bottom / 2}, 0);

    const DumpDir dumps;
    Host host;
    ASSERT_EQ(matting.runOn(host), 0);
    const ZARNObjSegData& result = resultOf(host);
    ASSERT_EQ(result.objNum, 1);
    EXPECT_EQ(valueAt(result.mask, size, face), 0);
    EXPECT_LT(valueAt(result.mask, size, {face.left, face.top - 8, face.right, face.top}), 128);
    EXPECT_EQ(valueAt(result.mask, size, {head.left - 40, head.top, head.left, face.top}), 255);
    EXPECT_EQ(valueAt(result.mask, size, {0, 0, 10, 10}), 200) << "outside the tile";
    EXPECT_THAT(dumps.files(), IsSupersetOf({"test_mtt_portrait_tile0_net_i0_512x512.r8g8b8",
                                             "test_mtt_portrait_tile0_net_i1_512x512.gray",
                                             "test_mtt_portrait_tile0_net_o0_512x512.gray",
                                             "test_mtt_portrait_tile0_net_o1_512x512.gray",
                                             "test_mtt_portrait_tile0_matt_645x360.gray"}));
}

}  // namespace
}  // namespace zarn::test
