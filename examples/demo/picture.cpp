/*
 * Holds the demo's RGB pictures: reads and writes them through stb, draws on them, and converts
 * between them and the engine's images. Frame turns a Picture into NV21 bytes for the engine,
 * while ofGray, ofClasses and tint bring single-channel results back into RGB, reading them
 * through sampleAt. Pixels lie row by row without padding, and Picture::load crops to even sides
 * because NV21 has one chroma pair for each 2 x 2 block.
 */
#include "picture.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace demo {
namespace {

// stb reads and writes bare bytes, so an Rgb must be exactly its channels, without padding.
constexpr int kChannels = sizeof(Rgb);

uint8_t toByte(float value) {
    // Adding a half before the cast truncates rounds to nearest: 127.6 becomes 128. The clamp
    // comes first because casting a float outside the byte range is undefined.
    return static_cast<uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f));
}

template <typename Visit>
void forEachPixel(int width, int height, Visit visit) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            visit(x, y);
        }
    }
}

template <typename Paint>
Picture paintSamples(const VImageF& image, Paint paint) {
    Picture picture(image.width, image.height);
    forEachPixel(image.width, image.height,
                 [&](int x, int y) { picture.at(x, y) = paint(sampleAt(image, x, y)); });
    return picture;
}

}  // namespace

Rgb blend(Rgb from, Rgb to, float share) {
    const auto mix = [=](float a, float b) { return toByte(a + (b - a) * share); };
    return {mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b)};
}

Rgb paletteColour(int index) {
    constexpr Rgb kPalette[] = {{255, 64, 64},  {64, 160, 255}, {64, 224, 96},   {255, 192, 0},
                                {192, 96, 255}, {0, 224, 224},  {255, 128, 192}, {240, 240, 240}};
    // The cast makes a negative index a large unsigned one, so the remainder always stays within
    // the palette. With eight colours, both -1 and 255 give entry 7.
    return kPalette[static_cast<size_t>(index) % std::size(kPalette)];
}

Picture Picture::load(const std::string& path) {
    int width = 0, height = 0, channelsInFile = 0;
    // Asks stb for three channels whatever the file holds; channelsInFile is not used further.
    const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load(path.c_str(), &width, &height, &channelsInFile, kChannels), stbi_image_free);
    if (!pixels || width < 2 || height < 2) {
        throw std::runtime_error("cannot read " + path + ": " +
                                 (pixels ? "too small" : stbi_failure_reason()));
    }
    // Clears the lowest bit, so 641x481 becomes 640x480 and loses its last column and row.
    Picture picture(width & ~1, height & ~1);
    forEachPixel(picture.width(), picture.height(), [&](int x, int y) {
        // Steps by the width of the file, not the cropped one, or rows of an odd-width picture
        // would slant.
        const stbi_uc* pixel = pixels.get() + (size_t{1} * y * width + x) * kChannels;
        picture.at(x, y) = {pixel[0], pixel[1], pixel[2]};
    });
    return picture;
}

Picture Picture::ofGray(const VImageF& image) {
    // With 0 and 255 an 8-bit sample keeps its value. For 16-bit images the range starts inverted,
    // so that the first sample sets both ends.
    int least = 0, most = UINT8_MAX;
    if (image.format == kVIFormatGrayU16) {
        least = UINT16_MAX;
        most = 0;
        forEachPixel(image.width, image.height, [&](int x, int y) {
            least = std::min(least, sampleAt(image, x, y));
            most = std::max(most, sampleAt(image, x, y));
        });
    }
    return paintSamples(image, [=](int sample) {
        // With a range of 1000 to 3000, a sample of 2000 gives 1000 * 255 / 2000 = 127. The lower
        // limit of 1 avoids a division by zero when all samples are equal.
        const auto gray = static_cast<uint8_t>((sample - least) * 255 / std::max(most - least, 1));
        return Rgb{gray, gray, gray};
    });
}

Picture Picture::ofClasses(const VImageF& image) {
    return paintSamples(image, paletteColour);
}

void Picture::save(const std::string& path) const {
    // Trying all five row filters takes longer than every ability together.
    stbi_write_force_png_filter = 1;
    if (!stbi_write_png(path.c_str(), mWidth, mHeight, kChannels, mPixels.data(), 0)) {
        throw std::runtime_error("cannot write " + path);
    }
}

void Picture::fill(int64_t left, int64_t top, int64_t right, int64_t bottom, Rgb colour) {
    // Right and bottom are exclusive. Clipping to the picture here lets callers pass shapes that
    // lie partly or wholly outside.
    for (int64_t y = std::max<int64_t>(top, 0); y < std::min<int64_t>(bottom, mHeight); ++y) {
        for (int64_t x = std::max<int64_t>(left, 0); x < std::min<int64_t>(right, mWidth); ++x) {
            mPixels[y * mWidth + x] = colour;
        }
    }
}

void Picture::drawBox(const VRect& box, Rgb colour) {
    // Line width grows with the picture: 4 pixels at a height of 1080. Being 64-bit, it also
    // widens the sums below, so extreme box coordinates cannot overflow.
    const int64_t line = 1 + mHeight / 360;
    fill(box.left, box.top, box.right, box.top + line, colour);
    fill(box.left, box.bottom - line, box.right, box.bottom, colour);
    fill(box.left, box.top, box.left + line, box.bottom, colour);
    fill(box.right - line, box.top, box.right, box.bottom, colour);
}

void Picture::drawPoint(VPointF point, Rgb colour) {
    // Tests the float values before rounding, which also drops NaN. A point at 639.7 in a
    // 640-pixel row rounds to 640, and fill clips the excess.
    if (point.x >= 0 && point.x < mWidth && point.y >= 0 && point.y < mHeight) {
        const int64_t x = std::lround(point.x), y = std::lround(point.y),
                      radius = 1 + mHeight / 1080;
        fill(x - radius, y - radius, x + radius + 1, y + radius + 1, colour);
    }
}

void Picture::tint(const VImageF& mask, uint8_t subject, Rgb colour) {
    constexpr float kOpacity = 0.7f;
    forEachPixel(mWidth, mHeight, [&](int x, int y) {
        // Scales the position to the mask's own size: x = 600 in a 640-pixel picture reads column
        // 300 of a 320-pixel mask.
        const int value = sampleAt(mask, x * mask.width / mWidth, y * mask.height / mHeight);
        // The tint fades with the distance from `subject`: an equal value gets 0.7 of the colour,
        // one 255 away gets none.
        at(x, y) = blend(at(x, y), colour, kOpacity * (1 - std::abs(value - subject) / 255.0f));
    });
}

Frame::Frame(const Picture& picture)
    : mWidth(picture.width()), mHeight(picture.height()), mBytes(size_t{3} * mWidth * mHeight / 2) {
    forEachPixel(mWidth, mHeight, [&](int x, int y) {
        const auto [r, g, b] = picture.at(x, y);
        const float luma = 0.299f * r + 0.587f * g + 0.114f * b;
        mBytes[size_t{1} * y * mWidth + x] = toByte(luma);
        if (x % 2 == 0 && y % 2 == 0) {
            // The top left pixel stands for its 2 x 2 block. A pair fills two bytes for two
            // columns, so the even x is also the byte offset.
            uint8_t* chroma = &mBytes[size_t{1} * (mHeight + y / 2) * mWidth + x];
            // V comes before U. Pure red has a luma of about 76.2, which makes V 255.5, and toByte
            // limits that to 255.
            chroma[0] = toByte(128 + (r - luma) / 1.402f);
            chroma[1] = toByte(128 + (b - luma) / 1.772f);
        }
    });
}

VImageF Frame::image() const {
    // The image points into mBytes, so it must not outlive this Frame.
    return {.format = kVIFormatNV21,
            .width = mWidth,
            .height = mHeight,
            .data = {mBytes.data(), mBytes.data() + size_t{1} * mWidth * mHeight},
            .stride = {mWidth, mWidth}};
}

int sampleAt(const VImageF& image, int x, int y) {
    // The stride counts bytes, so the row is found before the pointer is read as 16-bit samples.
    // Coordinates are not checked.
    const auto* row = static_cast<const uint8_t*>(image.data[0]) + size_t{1} * y * image.stride[0];
    return image.format == kVIFormatGrayU16 ? reinterpret_cast<const uint16_t*>(row)[x] : row[x];
}

float percentNear(const VImageF& mask, uint8_t value) {
    int count = 0;
    forEachPixel(mask.width, mask.height,
                 [&](int x, int y) { count += std::abs(sampleAt(mask, x, y) - value) < 128; });
    // The lower limit of 1 makes an empty mask give 0 percent.
    return 100.0f * count / std::max(mask.width * mask.height, 1);
}

}  // namespace demo
