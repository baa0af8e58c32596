/*
 * Covers the small helpers round a network run: filling the input tensor, fast approximations for
 * scores, the choice of a gamma from light ratios, and image dumps. The tests share no state. They
 * concentrate on the ends of each range, where a conversion or an approximation is most likely to
 * overflow or wrap.
 */
#include "algo/base/net_input.h"

#include <gmock/gmock.h>

#include "algo/base/dump.h"
#include "algo/base/light.h"
#include "algo/base/scores.h"
#include "support/temp_dir.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

using testing::ElementsAre;

// T must be the element type that `buffType` names, since it sets both the size of the cell and
// the byte count given to the buffer.
template <typename T>
std::vector<T> fillOnePixel(int buffType, ChannelOrder order) {
    const TestImage pixel({1, 1}, kVIFormatR8G8B8);
    rowsOf<Pixel3>(pixel)[0][0] = {0, 128, 255};
    std::vector<T> cell(3);
    const qel::POKTBuff input{1, 1, 1, 3, buffType, 3 * sizeof(T), {}, cell.data()};
    EXPECT_EQ(fillFullRangeInput(input, pixel, order), 0);
    return cell;
}

TEST(NetInput, BytesSpanTheWholeRangeOfEachIntegerType) {
    EXPECT_THAT(fillOnePixel<int8_t>(qel::kBuffInt8, ChannelOrder::kSame),
                ElementsAre(-128, 0, 127));
    EXPECT_THAT(fillOnePixel<uint8_t>(qel::kBuffUint8, ChannelOrder::kReversed),
                ElementsAre(255, 128, 0));
    // A byte is spread by 257 and, for signed types, shifted down: 128 * 257 = 32896, and 32896 -
    // 32768 = 128.
    EXPECT_THAT(fillOnePixel<int16_t>(qel::kBuffInt16, ChannelOrder::kSame),
                ElementsAre(-32768, 128, 32767));
    EXPECT_THAT(fillOnePixel<uint16_t>(qel::kBuffUint16, ChannelOrder::kSame),
                ElementsAre(0, 32896, 65535));
}

TEST(Scores, FastExpStaysNearTheRealOneAndSaturates) {
    for (const float v : {-20.0f, -1.0f, 0.0f, 0.3f, 10.0f}) {
        EXPECT_NEAR(fastExp(v) / std::exp(v), 1, 0.04) << v;
    }
    EXPECT_EQ(fastExp(-1000), 0);
    EXPECT_EQ(fastExp(NAN), 0);
}

TEST(Scores, FastSigmoidDoesNotWrapRoundAtExtremeLogits) {
    for (const float logit : {-88.0f, -88.8f, -89.0f, -120.0f, -200.0f, -1e30f, -INFINITY, NAN}) {
        // The true value at -88 is about 6e-39, so this tolerance accepts it as well as a plain 0.
        // NaN must also end near 0.
        EXPECT_NEAR(fastSigmoid(logit), 0, 1e-37) << logit;
    }
    EXPECT_NEAR(fastSigmoid(0), 0.5f, 0.01f);
    EXPECT_EQ(fastSigmoid(INFINITY), 1);
}

TEST(Light, TheFirstRuleThatHoldsChoosesTheGamma) {
    const std::pair<LightRatios, float> cases[] = {
        {{1, 1, 1, 0}, 0.3f},          {{0.5f, 0.95f, 1, 0}, 0.3f},   {{0, 0, 0, 0.8f}, 2.7f},
        {{0, 0.3f, 0.3f, 0.5f}, 0.6f}, {{0.2f, 0.5f, 0.8f, 0}, 0.6f}, {{0, 0, 1, 0}, 1.0f}};
    for (const auto& [light, gamma] : cases) {
        EXPECT_EQ(chooseGamma<float>(light), gamma);
    }
    // 0.4f is a little more than 0.4.
    EXPECT_EQ(chooseGamma<float>({0.4f, 1, 0, 0}), 1.0f);
    // In double the widened 0.4f exceeds 0.4 and the first rule applies; in float the two are
    // equal and it does not.
    EXPECT_EQ(chooseGamma<double>({0.4f, 1, 0, 0}), 0.3f);
}

TEST(Dump, ViewableDumpsHoldOnlyTheViewsOwnPixels) {
    const DumpDir dumps;
    const TestImage depth({3, 2}, kVIFormatGrayU16);
    rowsOf<uint16_t>(depth)[1][1] = 0x4100;
    rowsOf<uint16_t>(depth)[1][2] = 0x8200;
    // The box is left, top, right, bottom, so the view is 2x1 and holds just the two values set
    // above.
    const VImage corner = crop(depth, {1, 1, 3, 2});
    dumpViewable("high", corner, Narrowing::kHighByte);
    dumpViewable("stretched", corner);
    // The temporary image lives until the end of this statement, long enough for the view into it.
    dumpViewable("nv", crop(TestImage({4, 4}, kVIFormatNV12), {2, 2, 4, 4}));

    EXPECT_EQ(dumps.read("test_high_2x1.gray"), "\x41\x82");
    // The length is given because the first byte is a zero, which would otherwise end the string.
    EXPECT_EQ(dumps.read("test_stretched_2x1.gray"), std::string("\0\x7f", 2));
    // Four luma bytes and one chroma pair make six.
    EXPECT_EQ(dumps.read("test_nv_2x2.nv12").size(), 6u);
}

}  // namespace
}  // namespace zarn::test
