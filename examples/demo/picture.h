#pragma once

// The demo's own pixels: pictures to draw on and save, and the NV21 frames that a camera would
// give.

#include <cstdint>
#include <string>
#include <vector>

#include "zarn/zarn.h"

namespace demo {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

/// `share` of the way from one colour to the other.
Rgb blend(Rgb from, Rgb to, float share);

/// Well distinguishable colours, by any index.
Rgb paletteColour(int index);

class Picture {
public:
    Picture(int width, int height)
        : mWidth(width), mHeight(height), mPixels(size_t{1} * width * height) {}

    /// Reads a PNG or JPEG file, cut to even sizes. Throws std::runtime_error.
    static Picture load(const std::string& path);
    /// A Gray image as it is, or a GrayU16 one stretched from its least to its greatest value.
    static Picture ofGray(const VImageF& image);
    /// A Gray image of class indices, each in its palette colour.
    static Picture ofClasses(const VImageF& image);

    /// Writes a PNG file. Throws std::runtime_error.
    void save(const std::string& path) const;

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    Rgb& at(int x, int y) { return mPixels[size_t{1} * y * mWidth + x]; }
    Rgb at(int x, int y) const { return mPixels[size_t{1} * y * mWidth + x]; }

    // What falls outside the picture is left out.
    void drawBox(const VRect& box, Rgb colour);
    void drawPoint(VPointF point, Rgb colour);

    /// Lays a Gray mask over the whole picture: the nearer a pixel's value is to `subject` (0 or
    /// 255 for most masks), the more it takes of the colour.
    void tint(const VImageF& mask, uint8_t subject, Rgb colour);

private:
    void fill(int64_t left, int64_t top, int64_t right, int64_t bottom, Rgb colour);

    int mWidth;
    int mHeight;
    std::vector<Rgb> mPixels;
};

/// A picture of even sizes as full-range BT.601 NV21.
class Frame {
public:
    explicit Frame(const Picture& picture);

    /// The record for a request; it points into this frame.
    VImageF image() const;

private:
    int mWidth;
    int mHeight;
    mutable std::vector<uint8_t> mBytes;  // the library only reads them, but VImageF cannot say so
};

/// The value of one pixel of a Gray or GrayU16 image.
int sampleAt(const VImageF& image, int x, int y);

/// The share of a Gray image's pixels that are nearer than 128 to `value`, in percent.
float percentNear(const VImageF& mask, uint8_t value);

}  // namespace demo
