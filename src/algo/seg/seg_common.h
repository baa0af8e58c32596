#pragma once

// What the segmenters ask of a request, how they treat its rotation and regions, and how they log.

#include "base/check.h"
#include "base/numeric.h"
#include "image/view.h"

namespace zarn {

constexpr bool isSourceFormat(int format) {
    return isNV(format) || isRgbOrBgr(format);
}

/// 0 for an image that has pixels and a format that `accepts` takes, else 3.
inline int checkImage(const VImageF& image, bool (*accepts)(int format) = isSourceFormat) {
    ZARN_REQUIRE(accepts(image.format) && image.data[0], HBXResultInvalidParam,
                 "Invalid parameter! img format 0x%x data %p", image.format, image.data[0]);
    return HBXResultSuccess;
}

/// 0 for any multiple of 90, else 3.
inline int checkRotation(int rotation) {
    ZARN_REQUIRE(rotation % 90 == 0, HBXResultInvalidParam, "Invalid parameter! rotation %d",
                 rotation);
    return HBXResultSuccess;
}

/// The same angle from 0 to 359, which is where the image operations know their turns.
constexpr int normaliseRotation(int rotation) {
    return (rotation % 360 + 360) % 360;
}

/// The clockwise turn that undoes a rotation of 0 to 360.
constexpr int backTurn(int rotation) {
    return (360 - rotation) % 360;
}

/// Clips a box to the image and widens it to even edges, so that it splits no chroma pair. It stays
/// inside: at the far side of an image of odd size the edge is odd.
constexpr VRect evenRegion(const VRect& box, VSize size) {
    const VRect inside = clip(box, size);
    return clip(
        {inside.left & ~1, inside.top & ~1, roundUp(inside.right, 2), roundUp(inside.bottom, 2)},
        size);
}

/// The size within which a region of the image must stay. An NV image of odd size loses its last
/// column or row, since the kernels take whole chroma pairs only.
constexpr VSize regionLimit(const VImage& image) {
    return isNV(image.format) ? VSize{image.width & ~1, image.height & ~1} : image.size();
}

}  // namespace zarn

/// A box as four arguments of a log line.
#define ZARN_LTRB(box) (box).left, (box).top, (box).right, (box).bottom
