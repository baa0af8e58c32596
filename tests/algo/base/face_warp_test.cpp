/*
 * Checks the warp that moves five face points onto a fixed template and turns NV pixels into RGB
 * or BGR. One test follows marked squares to their template places, and another compares whole
 * images with referenceWarp, a scalar version that fits the transform, inverts it and takes each
 * pixel from sampleAt. Because the comparison is byte for byte, the order of the float operations
 * and the rounding in the reference matter. The last test covers points and images that must be
 * refused.
 */
#include <cmath>

#include <gmock/gmock.h>

#include "algo/base/img_ops.h"
#include "support/log_capture.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

using testing::HasSubstr;
using Points = int[5][2];

/// The template at eight times its size.
constexpr Points kEightfold = {{267, 219}, {507, 219}, {384, 381}, {291, 555}, {477, 555}};

/// A frame whose chroma rows have another stride than its luma rows.
struct Frame {
    // The view starts as a copy of the luma image's description, then takes plane 1 from the other
    // image. It points into both, so they are declared before it and must live as long as it is
    // used.
    Frame(VSize size, int format) : luma(size, format, 3, 1), chroma(size, format, 11), view(luma) {
        luma.randomize(1);
        view.data[1] = chroma.randomize(2).data[1];
        view.stride[1] = chroma.stride[1];
    }

    TestImage luma;
    TestImage chroma;
    VImage view;
};

/// The frame's R, G and B at a real position; black outside.
Pixel3 sampleAt(const VImage& frame, float sx, float sy) {
    // The cast rounds towards zero, so positions between -1 and 0 still count as column or row 0.
    // For sx = -0.25 the weight below is |sx - x0| = 0.25 towards column 1.
    const int x0 = static_cast<int>(sx);
    const int y0 = static_cast<int>(sy);
    if (x0 < 0 || x0 >= frame.width || y0 < 0 || y0 >= frame.height) {
        return {};
    }
    const auto at = [&](int dx, int dy) {
        // At the right and bottom edges the missing neighbour is replaced by the last column or
        // row.
        const int x = std::min(x0 + dx, frame.width - 1);
        const int y = std::min(y0 + dy, frame.height - 1);
        const float l = rowsOf(frame)[y][x];
        // Four luma pixels share one chroma pair, taken without interpolation: x = 5 reads the
        // pair at bytes 4 and 5.
        const uint8_t* pair = &rowsOf(frame, 1)[y / 2][x / 2 * 2];
        const float u = pair[frame.format == kVIFormatNV12 ? 0 : 1];
        const float v = pair[frame.format == kVIFormatNV12 ? 1 : 0];
        // The constants fold in the chroma offset of 128, for example 1.402 * 128 = 179.456. The
        // results are not clamped here, because clamping before the interpolation would change the
        // blend.
        return std::array{l + 1.402f * v - 179.456f, l - 0.344f * u - 0.714f * v + 135.424f,
                          l + 1.772f * u - 226.816f};
    };
    const auto c00 = at(0, 0), c10 = at(1, 0), c01 = at(0, 1), c11 = at(1, 1);
    Pixel3 pixel;
    for (int c = 0; c < 3; ++c) {
        const float top = c00[c] + std::abs(sx - x0) * (c10[c] - c00[c]);
        const float bottom = c01[c] + std::abs(sx - x0) * (c11[c] - c01[c]);
        pixel[c] = static_cast<uint8_t>(
            std::clamp(top + std::abs(sy - y0) * (bottom - top), 0.0f, 255.0f));
    }
    return pixel;
}

/// The whole operation, pixel by pixel.
void referenceWarp(const VImage& dst, const VImage& frame, const Points& points) {
    // These sums feed a least-squares fit of u = a * x - b * y + tx and v = b * x + a * y + ty,
    // that is, rotation, uniform scale and shift.
    float sx = 0, sy = 0, s2 = 0, dot = 0, cross = 0;
    for (int i = 0; i < 5; ++i) {
        const float x = points[i][0], y = points[i][1];
        const float u = kEightfold[i][0] / 8.0f, v = kEightfold[i][1] / 8.0f;
        sx += x, sy += y, s2 += x * x + y * y, dot += x * u + y * v, cross += x * v - y * u;
    }
    // su and sv are the sums of the template points: 1926 / 8 = 240.75 and 1929 / 8 = 241.125. The
    // divisor of k becomes zero when all five points coincide.
    const float su = 240.75f, sv = 241.125f, k = 1 / (5 * s2 - sx * sx - sy * sy);
    const float a = k * (5 * dot - sx * su - sy * sv), b = k * (5 * cross - sx * sv + sy * su);
    const float tx = k * (s2 * su - sx * dot + sy * cross),
                ty = k * (s2 * sv - sy * dot - sx * cross);
    // (cx, cy) is the frame position that lands on destination pixel (0, 0). The loop below needs
    // this inverse because it walks over destination pixels.
    const float det = a * a + b * b, cx = (-b * ty - a * tx) / det, cy = (b * tx - a * ty) / det;

    std::vector<int> us, vs;
    // The frame's four corners, mapped and clamped, bound the pixels to be written. Pixels outside
    // that rectangle keep their old content, and for a face far outside the rectangle is empty.
    for (const int corner : {0, 1, 2, 3}) {
        const int x = corner % 2 * (frame.width - 1), y = corner / 2 * (frame.height - 1);
        us.push_back(static_cast<int>(std::clamp<float>(a * x - b * y + tx, 0, dst.width)));
        vs.push_back(static_cast<int>(std::clamp<float>(b * x + a * y + ty, 0, dst.height)));
    }
    for (int y = std::ranges::min(vs); y < std::ranges::max(vs); ++y) {
        for (int x = std::ranges::min(us); x < std::ranges::max(us); ++x) {
            Pixel3& pixel = rowsOf<Pixel3>(dst)[y][x];
            pixel = sampleAt(frame, cx + y * (b / det) + x * (a / det),
                             cy + y * (a / det) - x * (b / det));
            if (dst.format == kVIFormatB8G8R8) {
                std::ranges::reverse(pixel);
            }
        }
    }
}

TEST(FaceWarp, BringsTheFacePointsOntoTheTemplate) {
    const TestImage frame({640, 640}, kVIFormatNV21);
    // Neutral chroma makes R, G and B equal to the luma, so checking one channel is enough.
    fillRows(rowsOf(frame, 1), 128);
    for (const auto& [x, y] : kEightfold) {
        fillRows(rowsOf(frame).window(x - 7, y - 7, 15, 15), 200);
    }
    const TestImage face({96, 96}, kVIFormatR8G8B8);
    ASSERT_EQ(ImgOps::faceWarp(face, frame, kEightfold), 0);
    for (const auto& [x, y] : kEightfold) {
        // Rounding x / 8 down loses at most 7 frame pixels, which the 15 pixel square still
        // covers: 267 / 8 = 33 samples column 264 of 260 to 274. Two rows further down is 16 frame
        // pixels away and outside the square.
        EXPECT_NEAR(rowsOf<Pixel3>(face)[y / 8][x / 8][1], 200, 1);
        EXPECT_EQ(rowsOf<Pixel3>(face)[y / 8 + 2][x / 8][1], 0);
    }
}

TEST(FaceWarp, MatchesTheReferenceWithAStrideForEachPlane) {
    constexpr Points kFaces[] = {
        {{40, 30}, {70, 36}, {51, 52}, {35, 71}, {58, 76}},       // inside
        {{4, 14}, {14, 4}, {15, 15}, {18, 27}, {27, 19}},         // tilted over the top left corner
        {{118, 88}, {106, 91}, {110, 81}, {113, 71}, {104, 74}},  // upside down at the bottom right
        {{900, 30}, {930, 30}, {915, 50}, {903, 72}, {927, 72}},  // far outside
    };
    for (const auto& [from, to] :
         {std::pair{kVIFormatNV21, kVIFormatR8G8B8}, {kVIFormatNV12, kVIFormatB8G8R8}}) {
        const Frame frame({120, 96}, from);
        for (const Points& points : kFaces) {
            TestImage expected({101, 97}, to);
            // Both images start from the same random fill, so the comparison also shows whether
            // pixels outside the written rectangle were left alone.
            referenceWarp(expected.randomize(), frame.view, points);
            forEachIsa([&] {
                TestImage face(expected.size(), expected.format, 5, 1);
                ASSERT_EQ(ImgOps::faceWarp(face.randomize(), frame.view, points), 0);
                EXPECT_TRUE(face.bytes() == expected.bytes()) << points[0][0];
                EXPECT_TRUE(face.paddingIsIntact());
            });
        }
    }
}

TEST(FaceWarp, RefusesWhatItCannotAlign) {
    constexpr Points kOneSpot = {
        {3001, 1777}, {3001, 1777}, {3001, 1777}, {3001, 1777}, {3001, 1777}};
    constexpr Points kVast = {{INT32_MIN, INT32_MIN},
                              {INT32_MAX, INT32_MIN},
                              {0, 0},
                              {INT32_MIN, INT32_MAX},
                              {INT32_MAX, INT32_MAX}};
    const Frame frame({16, 16}, kVIFormatNV12);
    const TestImage face({96, 96}, kVIFormatR8G8B8);
    LogCapture log;
    EXPECT_EQ(ImgOps::faceWarp(face, frame.view, kOneSpot), 3);
    EXPECT_THAT(log.take(), testing::EndsWith("calcAffineParam failed!\n"));
    // These points pass the alignment step; it is the warp after it that reports 8.
    EXPECT_EQ(ImgOps::faceWarp(face, frame.view, kVast), 8);
    EXPECT_THAT(log.take(), HasSubstr("yuvWarp2rgb failed! ret 8"));
    EXPECT_EQ(ImgOps::faceWarp(face, face, kEightfold), 3);
    EXPECT_THAT(log.take(), HasSubstr("srcFormat(2) dstFormat(2) is not suppport!"));
    EXPECT_EQ(ImgOps::faceWarp(face, TestImage({15, 16}, kVIFormatNV12, 1), kEightfold), 3)
        << "its last column has half a chroma pair";
    // None of the refused calls may have written to the shared destination.
    EXPECT_THAT(face.bytes(), testing::Each(0));
}

}  // namespace
}  // namespace zarn::test
