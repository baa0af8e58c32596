/*
 * Paints debug marks straight into the pixels of an image. Both entry points check the format and
 * plane 0, then break their shape into boxes, which fillBox clips and writes row by row. The
 * outline touches plane 0 only, while points on NV12 and NV21 also colour the chroma plane.
 */
#include "image/draw.h"

#include "base/check.h"
#include "base/numeric.h"
#include "image/view.h"

namespace zarn {
namespace {

/// Fills whole 2x2 cells, since their four pixels share one chroma pair.
void fillYuvBox(const VImage& img, const VRect& box, Pixel3 rgb) {
    const auto [r, g, b] = rgb;
    // Pure red shows why saturation is needed: y is about 76 and u about 85, but v comes to 255.5,
    // beyond a byte.
    const auto y = saturate<uint8_t>(0.299 * r + 0.587 * g + 0.114 * b);
    const auto u = saturate<uint8_t>(-0.169 * r - 0.331 * g + 0.5 * b + 128);
    const auto v = saturate<uint8_t>(0.5 * r - 0.419 * g - 0.081 * b + 128);

    using Pair = std::array<uint8_t, 2>;
    // Halving and doubling rounds each edge down to an even number: columns 3 to 8 become cells 1
    // to 4, thus pixels 2 to 8. The box must already be clipped, since division would round
    // negative edges up.
    const VRect cells{box.left / 2, box.top / 2, box.right / 2, box.bottom / 2};
    fillBox(rowsOf(img), {2 * cells.left, 2 * cells.top, 2 * cells.right, 2 * cells.bottom}, y);
    // NV12 stores U first in each pair, NV21 stores V first.
    fillBox(rowsOf<Pair>(img, 1), cells, img.format == kVIFormatNV12 ? Pair{u, v} : Pair{v, u});
}

// The centre is taken in 64 bits, so a point near the limits of int cannot overflow before the
// edges are saturated.
VRect squareAround(int64_t x, int64_t y, int radius) {
    return {saturate<int>(x - radius), saturate<int>(y - radius), saturate<int>(x + radius),
            saturate<int>(y + radius)};
}

}  // namespace

int drawRect(const VImage& img, const VRect& rect, uint32_t rgbVal) {
    ZARN_CHECK(img.data[0] && (img.format == kVIFormatGray || img.format == kVIFormatNV12 ||
                               img.format == kVIFormatNV21),
               HBXResultInvalidParam);
    ZARN_LOGV("img %s rect %s rgbVal 0x%x", imageToString(img).c_str(), rectToString(rect).c_str(),
              rgbVal);
    // Past this check right exceeds left and bottom exceeds top, so the +1 and -1 below cannot
    // overflow.
    if (isEmpty(rect)) {
        return HBXResultSuccess;
    }
    const auto [left, top, right, bottom] = rect;
    // Right and bottom are exclusive: a box 10, 20, 30, 40 paints rows 20 and 39 and columns 10
    // and 29. The strips overlap at the corners, harmlessly, as they share one value.
    for (const VRect& edge :
         {VRect{left, top, right, top + 1}, VRect{left, bottom - 1, right, bottom},
          VRect{left, top, left + 1, bottom}, VRect{right - 1, top, right, bottom}}) {
        fillBox(rowsOf(img), edge, static_cast<uint8_t>(rgbVal));
    }
    return HBXResultSuccess;
}

int drawPoints(const VImage& img, const int (*points)[2], int pointNum, uint32_t rgbVal,
               int radius) {
    ZARN_CHECK(img.data[0] && (img.format == kVIFormatGray || img.format == kVIFormatB8G8R8 ||
                               img.format == kVIFormatR8G8B8 || img.format == kVIFormatNV21 ||
                               img.format == kVIFormatNV12),
               HBXResultInvalidParam);
    ZARN_LOGV("img %s pointNum %d rgbVal 0x%x radius %d", imageToString(img).c_str(), pointNum,
              rgbVal, radius);

    const Pixel3 rgb{static_cast<uint8_t>(rgbVal >> 16), static_cast<uint8_t>(rgbVal >> 8),
                     static_cast<uint8_t>(rgbVal)};
    for (int i = 0; i < pointNum; ++i) {
        // A square wholly outside the image is clipped to an empty box and paints nothing.
        const VRect box = clip(squareAround(points[i][0], points[i][1], radius), img.size());
        if (isNV(img.format)) {
            fillYuvBox(img, box, rgb);
        } else if (img.format == kVIFormatGray) {
            fillBox(rowsOf(img), box, rgb[2]);
        } else {
            fillBox(rowsOf<Pixel3>(img), box, rgb);
        }
    }
    return HBXResultSuccess;
}

}  // namespace zarn
