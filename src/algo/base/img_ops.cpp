#include "algo/base/img_ops.h"

#include <cmath>

#include "algo/base/pixel_loops.h"
#include "base/check.h"
#include "base/numeric.h"
#include "image/view.h"
#include "imgproc/olmu_cv.h"
#include "ntiBase/nti_rotate.h"

namespace zarn {
namespace {

/// Plane 0 as `width` x `height` elements, for the operations that do not go by the format.
template <typename T = uint8_t>
Rows<T> rawRows(const VImage& image, int width, int height) {
    return {reinterpret_cast<T*>(image.data[0]), width, height, image.stride[0]};
}

bool isGray(const VImage& image) {
    return image.format == kVIFormatGray && image.data[0];
}

void logImage(const char* name, const VImage& image) {
    ZARN_LOGE("%s format %d width %d height %d stride %d %d data %p %p", name, image.format,
              image.width, image.height, image.stride[0], image.stride[1],
              static_cast<void*>(image.data[0]), static_cast<void*>(image.data[1]));
}

/// Rotates pixels of any length one by one.
void rotatePixels(const VImage& src, const VImage& dst, int rotation, size_t pixelBytes) {
    const Rows<uint8_t> from = rawRows(src, src.width, src.height);
    const Rows<uint8_t> to = rawRows(dst, dst.width, dst.height);
    for (int y = 0; y < dst.height; ++y) {
        for (int x = 0; x < dst.width; ++x) {
            const int along = isQuarterTurn(rotation) ? y : x;
            const int down = isQuarterTurn(rotation) ? x : y;
            const int column = rotation == 90 ? along : src.width - 1 - along;
            const int row = rotation == 270 ? down : src.height - 1 - down;
            std::copy_n(from.row(row) + column * pixelBytes, pixelBytes,
                        to.row(y) + x * pixelBytes);
        }
    }
}

}  // namespace

int ImgOps::mergeRgbGray(const VImage& rgb, const VImage& gray, const VImage& dst) {
    const auto [width, height] = rgb.size();
    ZARN_SIMD(appendChannel)
    (rawRows(rgb, 3 * width, height), rawRows(gray, width, height),
     rawRows(dst, 4 * width, height));
    return HBXResultSuccess;
}

int ImgOps::gammaCorrect(const VImage& image, float gamma) {
    constexpr float kNeutralWithin = 0.0001f;
    if (std::abs(gamma - 1) < kNeutralWithin) {
        return HBXResultSuccess;
    }
    ByteMap curve;
    for (int i = 0; i <= UINT8_MAX; ++i) {
        curve[i] = static_cast<uint8_t>(saturate<uint32_t>(255 * std::pow(i / 255.0f, gamma)));
    }
    ZARN_SIMD(mapBytes)(rawRows(image, 3 * image.width, image.height), curve);
    return HBXResultSuccess;
}

int ImgOps::toFloat(const VImage& src, const VImage& dst) {
    ZARN_REQUIRE(src.size() == dst.size(), HBXResultInvalidParam,
                 "invalid parameter! src_wh %-4d %-4d dst_wh %-4d %-4d", src.width, src.height,
                 dst.width, dst.height);
    ZARN_CHECK((src.format == kVIFormatR8G8B8 && dst.format == kVIFormatRF32GF32BF32) ||
                   (src.format == kVIFormatGray && dst.format == kVIFormatGrayFLOAT),
               HBXResultInvalidParam);
    ZARN_SIMD(toUnitFloats)(rowsOf(src), rowsOf<float>(dst));
    return HBXResultSuccess;
}

int ImgOps::binarize(const VImage& src, const VImage& dst, int threshold, int mode,
                     int targetMode) {
    ZARN_REQUIRE(src.size() == dst.size(), HBXResultInvalidParam, "src wxh %dx%d dst wxh %dx%d",
                 src.width, src.height, dst.width, dst.height);
    ZARN_REQUIRE((mode == 0 || mode == 1) && targetMode == 0, HBXResultUnsupported,
                 "targetMode %d is not support", targetMode);

    // Bytes are compared with a byte, four times as many at once as with an int.
    const auto limit = saturate<uint8_t>(threshold);
    const uint8_t below = mode == 0 ? 0 : UINT8_MAX;
    const uint8_t reached = threshold > UINT8_MAX ? below : UINT8_MAX - below;
    transformRows(rawRows(src, src.width, src.height), rawRows(dst, dst.width, dst.height),
                  [=](uint8_t sample) { return sample < limit ? below : reached; });
    return HBXResultSuccess;
}

int ImgOps::grayRotate(const VImage& src, const VImage& dst, int rotation) {
    if (!isGray(src) || !isGray(dst)) {
        ZARN_LOGE("invalid image!");
        logImage("srcImg", src);
        logImage("dstImg", dst);
        return HBXResultInvalidParam;
    }
    ZARN_REQUIRE(rotation >= 0 && rotation <= 360 && rotation % 90 == 0, HBXResultInvalidParam,
                 "Invalid rotation %d", rotation);
    if (rotation % 360 == 0) {
        // Only the pixels that both have: what lies between the rows of a view is not ours.
        copyRows(rawRows(src, std::min(src.width, dst.width), std::min(src.height, dst.height)),
                 rowsOf(dst));
        return HBXResultSuccess;
    }
    VImage target = dst;
    return olmuRotateYRestrictAngle(&src, &target, rotation);
}

int ImgOps::rotateU16(const VImage& src, const VImage& dst, int rotation, int channels) {
    ZARN_REQUIRE(src.data[0] && dst.data[0], HBXResultInvalidParam, "srcIn %p, rltOut %p",
                 static_cast<void*>(src.data[0]), static_cast<void*>(dst.data[0]));
    ZARN_REQUIRE(dst.size() == turned(src.size(), rotation), HBXResultInvalidParam,
                 "srcIn wxh = %dx%d, rltOut wxh = %dx%d", src.width, src.height, dst.width,
                 dst.height);
    if (!isTurn(rotation) || std::min({src.width, src.height, channels}) < 1) {
        return HBXResultSuccess;
    }
    if (channels == 1) {
        ZARN_SIMD(rotateRows16)
        (rawRows<uint16_t>(src, src.width, src.height),
         rawRows<uint16_t>(dst, dst.width, dst.height), rotation);
    } else {
        rotatePixels(src, dst, rotation, channels * sizeof(uint16_t));
    }
    return HBXResultSuccess;
}

}  // namespace zarn
