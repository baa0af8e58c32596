// The operations with which BinoDep prepares its frames.

#include <cstring>
#include <vector>

#include "algo/base/net_input.h"
#include "algo/dep/bino_dep.h"
#include "imgproc/olmu_cv.h"

namespace zarn {
namespace {

constexpr int kMaxBorder = 15;

/// The share of black pixels that makes a row or column part of the border.
constexpr float kBorderLineShare = 0.1f;

constexpr uint8_t kNeutralChroma = 128;

int countBlack(Rows<const Pixel3> pixels) {
    int count = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        count += static_cast<int>(std::ranges::count_if(
            pixels[y], [](const Pixel3& pixel) { return (pixel[0] | pixel[1] | pixel[2]) == 0; }));
    }
    return count;
}

/// Counts in whole blocks of 2 x 2 pixels.
int countBlack(Rows<const uint8_t> luma, Rows<const uint8_t> chroma) {
    return vectorised([=] {
        int count = 0;
        for (int y = 0; y < luma.height() / 2; ++y) {
            const uint8_t* upper = luma.row(2 * y);
            const uint8_t* lower = luma.row(2 * y + 1);
            const uint8_t* pairs = chroma.row(y);
            for (int x = 0; x < luma.width() / 2; ++x) {
                const uint8_t zeros = (upper[2 * x] == 0) + (upper[2 * x + 1] == 0) +
                                      (lower[2 * x] == 0) + (lower[2 * x + 1] == 0);
                const uint8_t tint =
                    (pairs[2 * x] ^ kNeutralChroma) | (pairs[2 * x + 1] ^ kNeutralChroma);
                count += tint == 0 ? zeros : uint8_t{0};
            }
        }
        return count;
    });
}

/// How many of `lineNum` lines, counted from the edge, are border lines.
template <typename IsBorder>
int borderWidth(int lineNum, IsBorder isBorder) {
    int width = 0;
    while (width < std::min(lineNum, kMaxBorder) && isBorder(width)) {
        ++width;
    }
    return width;
}

/// Copies a row of at least one pixel from back to front.
void mirrorRow(std::span<const Pixel3> from, Pixel3* to) {
    const size_t last = from.size() - 1;
    to[0] = from[last];
    // Four bytes are one move and three are two. The next pixel overwrites the extra one.
#pragma GCC unroll 4
    for (size_t x = 1; x < last; ++x) {
        std::memcpy(to + x, from.data() + last - x, sizeof(uint32_t));
    }
    to[last] = from[0];
}

}  // namespace

bool BinoDep::isBlackImage(const VImage& image, float ratio) {
    int count = 0;
    if (isRgbOrBgr(image.format)) {
        count = countBlack(rowsOf<Pixel3>(image));
    } else if (isNV(image.format)) {
        count = countBlack(rowsOf(image), rowsOf(image, 1));
    }
    const int total = image.width * image.height;
    ZARN_LOGI("blackPixelNum %d totalPixelNum %d threshold %f", count, total, ratio);
    return static_cast<float>(total) * ratio <= static_cast<float>(count);
}

CropBorder BinoDep::calcCropBorder(const VImage& image) {
    const Rows<const Pixel3> pixels = rowsOf<Pixel3>(image);
    const int width = image.width;
    const int height = image.height;
    const auto inColumn = [=](int x) {
        return static_cast<float>(countBlack(pixels.window(x, 0, 1, height)));
    };
    const auto inRow = [=](int y) { return static_cast<float>(countBlack(pixels.band(y, 1))); };
    const float columnLimit = static_cast<float>(height) * kBorderLineShare;
    const float rowLimit = static_cast<float>(width) * kBorderLineShare;

    // On the left alone, a line that just reaches its limit is kept.
    return {
        .left = borderWidth(width, [=](int i) { return inColumn(i) > columnLimit; }),
        .top = borderWidth(height, [=](int i) { return inRow(i) >= rowLimit; }),
        .right = borderWidth(width, [=](int i) { return inColumn(width - 1 - i) >= columnLimit; }),
        .bottom = borderWidth(height, [=](int i) { return inRow(height - 1 - i) >= rowLimit; })};
}

int BinoDep::convertToRgb(const VImage& src, VImage dst) {
    ZARN_CHECK(src.format == kVIFormatNV21 || src.format == kVIFormatNV12, HBXResultUnsupported);
    if (!isRgbOrBgr(dst.format)) {
        return HBXResultSuccess;
    }
    // Only NV21 has a kernel for B8G8R8.
    const bool swapAfterwards = src.format == kVIFormatNV12 && dst.format == kVIFormatB8G8R8;
    if (swapAfterwards) {
        dst.format = kVIFormatR8G8B8;
    }
    const auto kernel = src.format == kVIFormatNV12     ? olmuColorNV12toRGB888
                        : dst.format == kVIFormatR8G8B8 ? olmuColorNV21toRGB888
                                                        : olmuColorNV21toBGR888;
    const int ret = kernel(&src, &dst);
    ZARN_CHECK(ret == HBXResultSuccess, ret);

    for (int y = 0; swapAfterwards && y < dst.height; ++y) {
        for (Pixel3& pixel : rowsOf<Pixel3>(dst)[y]) {
            std::swap(pixel[0], pixel[2]);
        }
    }
    return HBXResultSuccess;
}

int BinoDep::cropImg(const VImage& src, VImage& dst, const CropBorder& border) {
    ZARN_REQUIRE(src.format == kVIFormatGrayU16 || src.format == kVIFormatR8G8B8, HBXResultFailed,
                 "srcImg.format(%d) == dstImg.format(%d) but do not support", src.format,
                 src.format);
    dst =
        crop(src, {border.left, border.top, src.width - border.right, src.height - border.bottom});
    return HBXResultSuccess;
}

void BinoDep::rotate180Rgb(const VImage& src, const VImage& dst) {
    const Rows<const Pixel3> from = rowsOf<Pixel3>(src);
    const Rows<Pixel3> to = rowsOf<Pixel3>(dst);
    std::vector<Pixel3> held(src.width);
    for (int upper = 0, lower = src.height - 1; upper <= lower && !held.empty(); ++upper, --lower) {
        mirrorRow(from[upper], held.data());
        if (upper != lower) {
            mirrorRow(from[lower], to.row(upper));
        }
        std::ranges::copy(held, to.row(lower));
    }
}

void BinoDep::copyRgb(const VImage& src, const VImage& dst) {
    copyRows(rowsOf(src), rowsOf(dst));
}

int BinoDep::fillNetInput(const VImage& dst, const VImage& src, int buffType) {
    ZARN_CHECK(dst.format == kVIFormatR8G8B8 && src.format == kVIFormatR8G8B8, HBXResultFailed);
    if (buffType == qel::kBuffUint8 && dst.data[0] == src.data[0]) {
        return HBXResultSuccess;
    }
    const int elementBytes = buffType < qel::kBuffInt16 ? 1 : 2;
    const qel::POKTBuff input{.batchNum = 1,
                              .buffHei = dst.height,
                              .buffWid = dst.width,
                              .chanNum = 3,
                              .buffType = buffType,
                              .buffLen = dst.height * dst.width * 3 * elementBytes,
                              .buff = dst.data[0]};
    return fillFullRangeInput(input, src, ChannelOrder::kSame);
}

}  // namespace zarn
