/*
 * Describes image views as text and derives new views from existing memory. Format facts come from
 * qel::pixelFormat, and no function here copies or allocates pixels, so a derived view lasts only
 * as long as the memory beneath it.
 */
#include "image/view.h"

#include <cstdio>

namespace zarn {

int getBytesPerPixel(int format) {
    return qel::pixelFormat(format).bytesPerPixel;
}

std::string formatToString(int format) {
    return qel::pixelFormat(format).name;
}

std::string imageToString(const VImage& image) {
    return describeImage(image).data();
}

std::array<char, 128> describeImage(const VImage& image) {
    std::array<char, 128> text;
    // snprintf cuts the text to the array and always ends it with a null, so data() can be used as
    // a C string.
    std::snprintf(text.data(), text.size(), "wid %4d hei %4d str %4d data %p %p fmt %s",
                  image.width, image.height, image.stride[0], static_cast<void*>(image.data[0]),
                  static_cast<void*>(image.data[1]), qel::pixelFormat(image.format).name);
    return text;
}

VImage packedImage(void* pixels, VSize size, int format) {
    const auto stride = static_cast<int>(qel::pixelFormat(format).rowBytes(size.width));
    return {format, size.width, size.height, {static_cast<uint8_t*>(pixels)}, {stride}};
}

VImage grayImage(Rows<uint8_t> rows) {
    const auto stride = static_cast<int>(rows.stride());
    return {kVIFormatGray, rows.width(), rows.height(), {rows.row(0)}, {stride}};
}

VImage crop(const VImage& image, const VRect& rect) {
    const VRect box = clip(rect, image.size());
    const int pixelBytes = getBytesPerPixel(image.format);
    if (isEmpty(box) || pixelBytes == 0) {
        return {.format = image.format};
    }
    // Starting from a copy keeps the strides of the full image, which the rows of the part still
    // need.
    VImage part = image;
    part.width = widthOf(box);
    part.height = heightOf(box);
    part.data[0] = rowsOf(image).row(box.top) + box.left * pixelBytes;
    if (isNV(image.format)) {
        // Chroma has half the rows, and two bytes for every two columns. For a box at left 5, top
        // 3, luma starts at row 3, byte 5, and chroma at row 1, byte 4.
        part.data[1] = rowsOf(image, 1).row(box.top / 2) + box.left / 2 * 2;
    }
    return part;
}

}  // namespace zarn
