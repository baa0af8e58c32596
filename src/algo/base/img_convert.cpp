// ImgOps::convert and its rotation kernels.

#include <cstring>

#include "algo/base/img_ops.h"
#include "image/image.h"
#include "imgproc/olmu_cv.h"
#include "ntiBase/nti_color_base.h"
#include "ntiBase/nti_rotate.h"

namespace zarn {
namespace {

constexpr ptrdiff_t kPixelBytes = sizeof(Pixel3);

bool canConvert(int from, int to) {
    return isRgbOrBgr(to) ? isNV(from) || isRgbOrBgr(from)
                          : from == kVIFormatGray && to == kVIFormatGray;
}

int resize(VImage dst, const VImage& src) {
    ZARN_STEP("olmuResizeBilinear", olmuResizeBilinear(&src, &dst, nullptr));
    return HBXResultSuccess;
}

// ---- Rotation ----------------------------------------------------------------------------------

/// Fills `dst` from source pixels that lie `stepX` bytes apart along its rows and `stepY` along its
/// columns, beginning at `origin`.
void walkPixels(Rows<Pixel3> dst, const Pixel3& origin, ptrdiff_t stepX, ptrdiff_t stepY) {
    // Narrow strips keep the source rows that a quarter turn crosses in the cache.
    constexpr int kStripWidth = 32;
    const uint8_t* first = origin.data();
    for (int left = 0; left < dst.width(); left += kStripWidth) {
        const int right = std::min(left + kStripWidth, dst.width());
        for (int y = 0; y < dst.height(); ++y) {
#pragma GCC unroll 4
            for (int x = left; x < right; ++x) {
                std::memcpy(dst.row(y) + x, first + x * stepX + y * stepY, kPixelBytes);
            }
        }
    }
}

void rotate90(Rows<Pixel3> dst, Rows<const Pixel3> src) {
    walkPixels(dst, src[src.height() - 1].front(), -src.stride(), kPixelBytes);
}

void rotate180(Rows<Pixel3> dst, Rows<const Pixel3> src) {
    walkPixels(dst, src[src.height() - 1].back(), -kPixelBytes, -src.stride());
}

void rotate270(Rows<Pixel3> dst, Rows<const Pixel3> src) {
    walkPixels(dst, src[0].back(), src.stride(), -kPixelBytes);
}

/// Turns a Gray, B8G8R8, R8G8B8, NV12 or NV21 image by 90, 180 or 270 degrees.
void rotate(const VImage& dst, const VImage& src, int rotation) {
    if (isRgbOrBgr(src.format)) {
        const auto kernel = rotation == 90 ? rotate90 : rotation == 180 ? rotate180 : rotate270;
        kernel(rowsOf<Pixel3>(dst), rowsOf<Pixel3>(src));
        return;
    }
    ZARN_SIMD(rotateRows)(rowsOf(src), rowsOf(dst), rotation);
    if (isNV(src.format)) {
        ZARN_SIMD(rotateRows16)(rowsOf<uint16_t>(src, 1), rowsOf<uint16_t>(dst, 1), rotation);
    }
}

// ---- Colour ------------------------------------------------------------------------------------

void swapRedAndBlue(Rows<uint8_t> dst, Rows<const uint8_t> src) {
    for (int y = 0; y < dst.height(); ++y) {
        vectorised([in = src.row(y), out = dst.row(y), width = dst.width() / 3] {
            for (int x = 0; x < width; ++x) {
                out[3 * x] = in[3 * x + 2];
                out[3 * x + 1] = in[3 * x + 1];
                out[3 * x + 2] = in[3 * x];
            }
        });
    }
}

/// Between two different formats.
int convertColor(VImage dst, const VImage& src) {
    const bool toRgb = dst.format == kVIFormatR8G8B8;
    int ret = HBXResultSuccess;
    if (isRgbOrBgr(src.format)) {
        swapRedAndBlue(rowsOf(dst), rowsOf(src));
    } else if (src.format == kVIFormatNV21) {
        ret = toRgb ? olmuColorNV21toRGB888(&src, &dst) : olmuColorNV21toBGR888(&src, &dst);
    } else if (toRgb) {
        ret = olmuColorNV12toRGB888(&src, &dst);
    } else {  // this pair has no entry point
        ZARN_SIMD(nvToColorRows)
        (rowsOf(src), rowsOf(src, 1), ChromaOrder::kUV, rowsOf(dst), ColorOrder::kBgr);
    }
    ZARN_CHECK(ret == HBXResultSuccess, ret);
    return HBXResultSuccess;
}

/// An image without row padding in the memory of `room`, which has at least as many bytes.
VImage imageWithin(const Image& room, VSize size, int format) {
    VImage image = packedImage(room.view().data[0], size, format);
    if (isNV(format)) {
        image.data[1] = rowsOf(image).row(size.height);
        image.stride[1] = image.stride[0];
    }
    return image;
}

}  // namespace

int ImgOps::convert(const VImage& dst, const VImage& src, int rotation) {
    ZARN_LOGD("dstImg %s", imageToString(dst).c_str());
    ZARN_LOGD("srcImg %s", imageToString(src).c_str());
    ZARN_LOGD("rotation %d", rotation);

    const bool convertible = canConvert(src.format, dst.format);
    if (convertible && src.format == dst.format && !isTurn(rotation) && qel::isWellFormed(dst)) {
        return resize(dst, src);
    }

    if (isEmpty(wholeRect(dst.size()))) {
        // Such as a letterboxed sliver. The code below is 5, which alone would point to memory.
        ZARN_LOGE("a %dx%d source is scaled to nothing: no image of %dx%d can be made", src.width,
                  src.height, dst.width, dst.height);
    }
    Image resized, spare;
    ZARN_RETURN_IF_ERROR(resized.create(turned(dst.size(), rotation), src.format));
    ZARN_RETURN_IF_ERROR(spare.create(resized.size(), dst.format));
    ZARN_RETURN_IF_ERROR(resize(resized, src));
    ZARN_REQUIRE(convertible, HBXResultUnsupported, "resImg format %d tmpImg format %d", src.format,
                 dst.format);
    ZARN_CHECK(qel::isWellFormed(dst), HBXResultInvalidParam);

    if (!isTurn(rotation)) {
        return convertColor(dst, resized);
    }
    if (src.format == dst.format) {
        rotate(dst, resized, rotation);
        return HBXResultSuccess;
    }
    // Turning before the colour conversion gives the same pixels, and NV has half the bytes.
    const VImage upright = imageWithin(spare, dst.size(), src.format);
    rotate(upright, resized, rotation);
    return convertColor(dst, upright);
}

}  // namespace zarn
