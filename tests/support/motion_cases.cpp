/*
 * Paints pairs of photographs whose differences are known, together with the answer expected for
 * each pair. `paintThings` makes a ground and a subject, `levelAt` lays the subject over the
 * ground, and `photograph` samples that scene as a shifted, turned, brightened and noisy camera
 * would. `MotionRequest` photographs one case twice and fills in the request. Fixed seeds make
 * each run paint the same pictures.
 */
#include "support/motion_cases.h"

#include <cmath>
#include <numbers>
#include <random>

#include "base/numeric.h"
#include "image/draw.h"

namespace zarn::test {
namespace {

constexpr VSize kView{640, 480};
// The strongest shake in `motionCases`, (-31, 22.5) with a turn of -2 degrees, looks about 40
// pixels past the edge of the view. A shake beyond this margin would make `Canvas::at`
// extrapolate.
constexpr int kMargin = 64;  ///< of scene around the view, for the camera to move into

/// Grey levels with a value between the pixels too.
class Canvas {
public:
    explicit Canvas(VSize size) : mSize(size), mLevels(size.width * size.height) {}

    Rows<float> rows() { return {mLevels.data(), mSize.width, mSize.height}; }

    // Blends the four neighbouring pixels by distance: halfway between an upper value of 100 and a
    // lower one of 120 it gives 110. The corner is held at least one pixel off the right and
    // bottom edges so that its neighbours exist, which takes a canvas of two pixels or more each
    // way.
    float at(float x, float y) const {
        const int left = std::clamp(static_cast<int>(x), 0, mSize.width - 2);
        const int top = std::clamp(static_cast<int>(y), 0, mSize.height - 2);
        const float* p = &mLevels[top * mSize.width + left];
        const float* q = p + mSize.width;
        const float upper = p[0] + (x - left) * (p[1] - p[0]);
        return upper + (y - top) * (q[0] + (x - left) * (q[1] - q[0]) - upper);
    }

    /// Adds smooth random texture whose grains are `grain` pixels wide.
    void addTexture(std::mt19937& random, int grain, float amplitude) {
        // One level per grain, and two more so that the last pixel still has a neighbour to blend
        // with. For a width of 768 and grains of 90 that is 8 + 2 = 10 levels; pixel 767 falls at
        // 8.52, between levels 8 and 9.
        Canvas coarse({mSize.width / grain + 2, mSize.height / grain + 2});
        for (float& level : coarse.mLevels) {
            // The remainder, 0 to 2000, becomes a factor from -1 to 1.
            level = amplitude * (random() % 2001 / 1000.0f - 1);
        }
        for (int y = 0; y < mSize.height; ++y) {
            for (int x = 0; x < mSize.width; ++x) {
                mLevels[y * mSize.width + x] += coarse.at(1.0f * x / grain, 1.0f * y / grain);
            }
        }
    }

private:
    VSize mSize;
    std::vector<float> mLevels;
};

// The picture depends on the order in which random numbers are drawn, so swapping or adding a draw
// changes the whole scene for a given seed. Boxes are 8 to 67 pixels wide and high and may reach
// past the right and bottom edges of the canvas.
Canvas paintThings(VSize size, int thingNum, unsigned seed) {
    std::mt19937 random(seed);
    const auto below = [&](int limit) { return static_cast<int>(random() % limit); };
    Canvas canvas(size);
    fillRows(canvas.rows(), 115);
    for (int i = 0; i < thingNum; ++i) {
        const int left = below(size.width);
        const int top = below(size.height);
        const VRect box{left, top, left + 8 + below(60), top + 8 + below(60)};
        fillBox(canvas.rows(), box, 50.0f + below(130));
    }
    canvas.addTexture(random, 90, 30);
    canvas.addTexture(random, 6, 12);
    return canvas;
}

float levelAt(float x, float y, VPointF subjectShift) {
    static const Canvas ground =
        paintThings({kView.width + 2 * kMargin, kView.height + 2 * kMargin}, 200, 1);
    static const Canvas subject = paintThings({widthOf(kSubjectBox), heightOf(kSubjectBox)}, 60, 2);

    // Moving the subject by a shift means sampling it that much further back: with a shift of (14,
    // 3), its column 0 appears 14 pixels to the right of the box's left edge.
    const float u = x - kSubjectBox.left - subjectShift.x;
    const float v = y - kSubjectBox.top - subjectShift.y;
    const bool isOnSubject =
        u >= 0 && v >= 0 && u < widthOf(kSubjectBox) && v < heightOf(kSubjectBox);
    return isOnSubject ? subject.at(u, v) : ground.at(x + kMargin, y + kMargin);
}

ZARNMotionFrame frameOf(const TestImage& image, int64_t timestamp, const VRect& attention) {
    // Converts the area from view to image coordinates. Multiplying before the integer division
    // keeps the precision: 60 * 1280 / 640 is 120, whereas 60 / 640 would already be 0.
    return {.srcImg = image.api(),
            .timestamp = timestamp,
            .attentArea = {attention.left * image.width / kView.width,
                           attention.top * image.height / kView.height,
                           attention.right * image.width / kView.width,
                           attention.bottom * image.height / kView.height}};
}

}  // namespace

TestImage photograph(const Shot& shot, VSize size, int format, int padding) {
    TestImage image(size, format, padding);
    if (isNV(format)) {
        // 128 is neutral chroma, which leaves the picture grey.
        fillRows(rowsOf(image, 1), 128);
    }
    const float cosine = std::cos(shot.turn * std::numbers::pi_v<float> / 180);
    const float sine = std::sin(shot.turn * std::numbers::pi_v<float> / 180);
    const VPointF centre{kView.width / 2.0f, kView.height / 2.0f};
    const int channels = getBytesPerPixel(format);
    const Rows<uint8_t> pixels = rowsOf(image);
    std::minstd_rand random(shot.noiseSeed);

    for (int y = 0; y < size.height; ++y) {
        // Each size shows the same 640 by 480 view, so row 2 of 960 lies at height 1 of the view.
        // The camera's shift is then taken off, and the turn below is undone about the centre, to
        // find the point of the scene that this pixel sees.
        const float v = 1.0f * y * kView.height / size.height - centre.y - shot.shift.y;
        for (int x = 0; x < size.width; ++x) {
            const float u = 1.0f * x * kView.width / size.width - centre.x - shot.shift.x;
            const float level = levelAt(centre.x + cosine * u + sine * v,
                                        centre.y - sine * u + cosine * v, shot.subject);
            const auto dice = static_cast<int>(random());
            // The difference of two numbers from 0 to 7, so the noise averages zero: dice of 29
            // gives 5 - 3 = 2. It is drawn once per pixel for all channels and added after the
            // gain, which therefore does not amplify it.
            const int noise = dice % 8 - dice / 8 % 8;  // a deviation of 3.2 levels
            std::fill_n(pixels.row(y) + channels * x, channels,
                        saturate<uint8_t>(shot.gain * level + noise));
        }
    }
    return image;
}

std::vector<MotionCase> motionCases() {
    // The master is photographed with the default shot, so another seed gives the deputy different
    // noise. Only "IdenticalPair" keeps the default seed.
    const Shot still{.noiseSeed = 2};
    const Shot shake{.shift = {9.4f, -6.3f}, .turn = 0.8f, .noiseSeed = 2};
    const Shot walk{.subject = {14, 3}, .noiseSeed = 2};
    const Shot walkAndShake{shake.shift, shake.turn, 1.2f, walk.subject, 2};
    const VRect elsewhere{60, 100, 200, 380};
    // The number after the name is the expected `hasMoved`. Shake, exposure and noise alone have
    // to give 0; a walking subject gives 1, unless the attention area lies elsewhere.
    return {
        {"IdenticalPair", 0, {}},
        {"OnlyNoise", 0, still},
        {"Shake", 0, shake},
        {"StrongShake", 0, {.shift = {-31, 22.5f}, .turn = -2, .noiseSeed = 2}},
        {"Brighter", 0, {.gain = 1.5f, .noiseSeed = 2}},
        {"Darker", 0, {.gain = 0.5f, .noiseSeed = 2}},
        {"MovingSubject", 1, walk},
        {"MovingSubjectUnderShakeAndExposure", 1, walkAndShake},
        {"RgbShake", 0, shake, kVIFormatR8G8B8, {800, 600}},
        {"RgbMovingSubject", 1, walk, kVIFormatR8G8B8, {800, 600}},
        {"GrayShake", 0, shake, kVIFormatGray, {640, 480}},
        {"GrayMovingSubject", 1, walk, kVIFormatGray, {641, 479}},
        {"PaddedShake", 0, shake, kVIFormatNV12, {1280, 960}, 38},
        {"PaddedMovingSubject", 1, walk, kVIFormatB8G8R8, {640, 480}, 5},
        {.name = "AttentionUnderShake", .hasMoved = 0, .deputy = shake, .attention = kSubjectBox},
        {.name = "AttentionOnSubject", .hasMoved = 1, .deputy = walk, .attention = kSubjectBox},
        {.name = "AttentionElsewhere", .hasMoved = 0, .deputy = walk, .attention = elsewhere},
    };
}

// Both pictures share size, format and padding and differ only by the deputy's shot. The frames in
// `param` refer to the images in this object, so the request is good only as long as it lives.
MotionRequest::MotionRequest(const MotionCase& motionCase)
    : master(photograph({}, motionCase.size, motionCase.format, motionCase.padding)),
      deputy(
          photograph(motionCase.deputy, motionCase.size, motionCase.format, motionCase.padding)) {
    constexpr int64_t kStart = 5'000'000'000;
    param.masterFrame = frameOf(master, kStart, motionCase.attention);
    param.deputyFrame = frameOf(deputy, kStart + 33'333'333, motionCase.attention);
    param.uiZoomRatio = 1;
}

}  // namespace zarn::test
