/*
 * Writes pictures for following portrait matting: dumpPlanBoxes draws boxes over a copy of the
 * hair mask and hands it to dumpSegImage, which puts a Gray image out as plain bytes.
 */
#include "algo/seg/mtt_debug.h"

#include "image/draw.h"
#include "image/image.h"

namespace zarn::mtt {
namespace {

size_t paddedBytes(const VImage& gray) {
    return static_cast<size_t>(gray.height) * gray.stride[0];
}

}  // namespace

void dumpSegImage(const std::string& name, const VImage& image) {
    if (image.format != kVIFormatGray) {
        ZARN_DUMP(name, image);
        return;
    }
    dumpBytes(name + numbered("_", image.stride[0]) + numbered("x", image.height) + ".gray",
              image.data[0], paddedBytes(image));
}

void dumpPlanBoxes(const std::string& name, const VImage& hairMask, std::span<const VRect> boxes) {
    constexpr uint8_t kFirstGrey = 32;
    constexpr uint8_t kGreyStep = 64;
    Image picture;
    if (picture.create(hairMask.size(), kVIFormatGray) != HBXResultSuccess) {
        return;
    }
    // Cleared with its row padding, because the dump writes whole strides.
    std::fill_n(picture.view().data[0], paddedBytes(picture), 0);
    copyRows(rowsOf(hairMask), rowsOf(picture));
    uint8_t grey = kFirstGrey;
    for (const VRect& box : boxes) {
        drawRect(picture, box, grey);
        // Wraps within a byte: the boxes get 32, 96, 160, 224, then 32 again.
        grey += kGreyStep;
    }
    dumpSegImage(name, picture);
}

}  // namespace zarn::mtt
