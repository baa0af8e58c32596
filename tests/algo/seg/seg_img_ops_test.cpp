/*
 * Checks the conversion of a network's output buffer to a grey mask, and the resizing of such
 * masks. The buffer tests wrap a plain vector with buffOver, and those that expect success read
 * the result through maskOf, which also checks the return code and the padding. Expected values
 * are worked out by hand or by simple scalar code, and forEachIsa repeats the larger comparisons.
 */
#include "algo/seg/seg_img_ops.h"

#include <gmock/gmock.h>

#include "support/log_capture.h"
#include "support/rotated.h"

namespace zarn::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// The result points into cells without owning them, so the vector must outlive it and keep its
// size. The length is in bytes, not in elements.
template <typename T>
qel::POKTBuff buffOver(std::vector<T>& cells, VSize size, qel::BuffType type, float scale = 1,
                       int zeroPoint = 0) {
    qel::POKTBuff buff{};
    buff.buffWid = size.width;
    buff.buffHei = size.height;
    buff.chanNum = 1;
    buff.buffType = type;
    buff.buffLen = static_cast<int>(cells.size() * sizeof(T));
    buff.buff = cells.data();
    buff.scale = scale;
    buff.zeroPoint = zeroPoint;
    return buff;
}

std::vector<uint8_t> maskOf(const qel::POKTBuff& buff, int rotation, bool revert) {
    // Quarter turns swap width and height, so the mask is made in the turned size; any other size
    // is refused, as RefusesWithoutWriting shows.
    const TestImage mask(turned({buff.buffWid, buff.buffHei}, rotation), kVIFormatGray, 3, 1);
    EXPECT_EQ(SegImgOps::buff2Mask(buff, mask, rotation, revert), 0);
    EXPECT_TRUE(mask.paddingIsIntact());
    return mask.bytes();
}

TEST(Buff2Mask, TurnsEveryTypeAcrossItsTiles) {
    forEachIsa([] {
        // The larger sizes lie just past multiples of 64, which leaves narrow strips at the right
        // and the bottom.
        for (const VSize size : {VSize{2, 3}, VSize{129, 70}, VSize{64, 65}}) {
            const TestImage picture = TestImage(size, kVIFormatGray).randomize();
            std::vector<uint8_t> bytes = picture.bytes();
            std::vector<int16_t> words(bytes.size());  // half a step above each byte
            // With the scale 1/510 a word becomes (2b + 1) / 510 * 255 = b + 0.5, which truncates
            // to b. The half step keeps a small float error from tipping the result to b - 1.
            std::ranges::transform(bytes, words.begin(), [](int byte) { return 2 * byte + 1; });
            for (const int rotation : {0, 90, 180, 270}) {
                const std::vector<uint8_t> expected = rotated(picture, rotation).bytes();
                // The scale of 9 must have no effect on bytes, which are expected to come through
                // unchanged.
                EXPECT_EQ(maskOf(buffOver(bytes, size, qel::kBuffUint8, 9), rotation, false),
                          expected);
                for (const qel::BuffType type : {qel::kBuffInt16, qel::kBuffUint16}) {
                    EXPECT_EQ(maskOf(buffOver(words, size, type, 1 / 510.0f), rotation, false),
                              expected);
                }
            }
        }
    });
}

TEST(Buff2Mask, ScalesLimitsAndInvertsBeforeTruncating) {
    // A cell times this scale times 255 is a tenth of the cell, so 37 stands for 3.7.
    constexpr float kTenths = 0.1f / 255;
    std::vector<int16_t> signedCells = {-5, 37, 3000};
    const qel::POKTBuff int16 = buffOver(signedCells, {3, 1}, qel::kBuffInt16, kTenths, 1000);
    EXPECT_THAT(maskOf(int16, 0, false), ElementsAre(0, 3, 255)) << "it has no zero point";
    // Inverting comes before truncating: 255 - 3.7 = 251.3 gives 251, whereas truncating first
    // would give 255 - 3 = 252.
    EXPECT_THAT(maskOf(int16, 0, true), ElementsAre(255, 251, 0));

    std::vector<uint16_t> unsignedCells = {10, 47, 65535};
    // Here the zero point does count: (47 - 10) / 10 = 3.7, the same value as in the signed case.
    const qel::POKTBuff uint16 = buffOver(unsignedCells, {3, 1}, qel::kBuffUint16, kTenths, 10);
    EXPECT_THAT(maskOf(uint16, 0, false), ElementsAre(0, 3, 255));
    EXPECT_THAT(maskOf(uint16, 0, true), ElementsAre(255, 251, 0));

    std::vector<uint8_t> bytes = {0, 200};
    EXPECT_THAT(maskOf(buffOver(bytes, {2, 1}, qel::kBuffUint8), 180, true), ElementsAre(55, 255));
}

TEST(Buff2Mask, RefusesWithoutWriting) {
    // The first case is wrong in both type and rotation and must report the type. The last one is
    // refused because a 3 by 2 buffer turned by 90 needs a 2 by 3 mask.
    const struct {
        qel::BuffType type;
        int rotation;
        const char* message;
    } cases[] = {{qel::kBuffFloat32, 360, "Invalid bufftype 8"},
                 {qel::kBuffInt8, 0, "Invalid bufftype 1"},
                 {qel::kBuffUint8, 360, "Invalid rotation 360"},
                 {qel::kBuffUint8, 90, "mask.size()"}};
    // 24 bytes are enough for 3 by 2 cells even as 4-byte floats, and the value 7 would show up in
    // the zeroed mask if anything were written.
    std::vector<uint8_t> cells(24, 7);
    const TestImage mask({3, 2}, kVIFormatGray);
    for (const auto& [type, rotation, message] : cases) {
        LogCapture log;
        EXPECT_EQ(SegImgOps::buff2Mask(buffOver(cells, {3, 2}, type), mask, rotation, false), 3);
        EXPECT_THAT(log.take(), HasSubstr(message));
    }
    EXPECT_THAT(mask.bytes(), testing::Each(0));
}

// Bilinear sampling that maps corner to corner, without a half-pixel shift, so pixel 0 lands
// exactly on source pixel 0. For 1 pixel widened to 5, x = 4 gives u = 0.8, x0 = 0 and wx = 102,
// and the right neighbour is held at column 0.
uint8_t referenceSample(Rows<const uint8_t> src, VSize dst, int x, int y) {
    const float u = static_cast<float>(src.width()) / dst.width * x;
    const float v = static_cast<float>(src.height()) / dst.height * y;
    const int x0 = static_cast<int>(u), wx = static_cast<int>((u - x0) * 128);
    const int y0 = static_cast<int>(v), wy = static_cast<int>((v - y0) * 128);
    const auto along = [&](int row) {
        return src[row][x0] * (128 - wx) + src[row][std::min(x0 + 1, src.width() - 1)] * wx;
    };
    // The weights of each direction add up to 128, so both together scale by 128 * 128 = 2^14,
    // which the shift removes, rounding down.
    return (along(y0) * (128 - wy) + along(std::min(y0 + 1, src.height() - 1)) * wy) >> 14;
}

TEST(ResizeMask, SamplesFromTheCornerAsTheReferenceDoes) {
    const std::pair<VSize, VSize> cases[] = {{{4, 4}, {2, 2}},     {{1, 1}, {5, 3}},
                                             {{67, 41}, {200, 9}}, {{130, 7}, {33, 50}},
                                             {{35, 6}, {35, 6}},   {{9, 9}, {1, 1}}};
    forEachIsa([&] {
        for (const auto& [from, to] : cases) {
            const TestImage src = TestImage(from, kVIFormatGray, 5, 1).randomize();
            const TestImage dst(to, kVIFormatGray, 3);
            ASSERT_EQ(SegImgOps::resizeMask(src, dst), 0);
            EXPECT_TRUE(dst.paddingIsIntact());
            for (int y = 0; y < to.height; ++y) {
                for (int x = 0; x < to.width; ++x) {
                    ASSERT_EQ(rowsOf(dst)[y][x], referenceSample(rowsOf(src), to, x, y));
                }
            }
        }
    });
}

}  // namespace
}  // namespace zarn::test
