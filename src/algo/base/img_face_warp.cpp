// ImgOps::faceWarp. Its arithmetic is single precision throughout, in the order written here.

#include <cmath>
#include <cstring>
#include <optional>

#include "algo/base/img_ops.h"
#include "algo/base/point_sums.h"
#include "base/check.h"
#include "base/dispatch.h"
#include "base/numeric.h"
#include "image/view.h"

namespace zarn {
namespace {

constexpr int kPointNum = 5;

/// Where the eyes, the nose and the mouth corners lie in an aligned face.
constexpr VPointF kTemplate[kPointNum] = {{33.375f, 27.375f},
                                          {63.375f, 27.375f},
                                          {48.0f, 47.625f},
                                          {36.375f, 69.375f},
                                          {59.625f, 69.375f}};

constexpr double kMinDeterminant = 1e-10;

/// (x, y) becomes (a x - b y + tx, b x + a y + ty).
struct Similarity {
    float a, b, tx, ty;

    float determinant() const { return a * a + b * b; }

    Similarity inverse() const {
        const float det = determinant();
        return {a / det, -b / det, (-b * ty - a * tx) / det, (b * tx - a * ty) / det};
    }
};

/// The similarity that brings the points closest to the template; none when they all coincide.
std::optional<Similarity> calcAffineParam(const int points[kPointNum][2]) {
    VPointF from[kPointNum];
    for (int i = 0; i < kPointNum; ++i) {
        from[i] = {static_cast<float>(points[i][0]), static_cast<float>(points[i][1])};
    }
    const PointSums s(from, kTemplate);
    if (!s.canFit()) {
        return std::nullopt;
    }
    const float k = 1 / s.spread();
    return Similarity{k * (s.count * s.dot - s.sumX * s.sumU - s.sumY * s.sumV),
                      k * (s.count * s.cross - s.sumX * s.sumV + s.sumY * s.sumU),
                      k * (s.squares * s.sumU - s.sumX * s.dot + s.sumY * s.cross),
                      k * (s.squares * s.sumV - s.sumY * s.dot - s.sumX * s.cross)};
}

/// The part of the destination that the frame's corners span.
VRect coveredBox(const Similarity& toFace, VSize frame, VSize face) {
    VRect box{face.width, face.height, 0, 0};
    for (const float x : {0.0f, frame.width - 1.0f}) {
        for (const float y : {0.0f, frame.height - 1.0f}) {
            const int u = saturate<int>(toFace.a * x - toFace.b * y + toFace.tx);
            const int v = saturate<int>(toFace.b * x + toFace.a * y + toFace.ty);
            box = {std::min(box.left, u), std::min(box.top, v), std::max(box.right, u),
                   std::max(box.bottom, v)};
        }
    }
    return clip(box, face);
}

struct Rgb {
    float red, green, blue;
};

Rgb rgbOf(float luma, float u, float v) {
    return {luma + 1.402f * v - 179.456f, luma - 0.344f * u - 0.714f * v + 135.424f,
            luma + 1.772f * u - 226.816f};
}

Rgb mix(Rgb from, Rgb to, float fraction) {
    return {from.red + fraction * (to.red - from.red),
            from.green + fraction * (to.green - from.green),
            from.blue + fraction * (to.blue - from.blue)};
}

/// Samples a frame at a run of positions. Only the fetching goes pixel by pixel; the steps before
/// and after it work on whole arrays, which the compiler vectorises.
class RunSampler {
public:
    static constexpr int kLength = 32;

    RunSampler(const VImage& frame, int dstFormat)
        : mLuma(rowsOf(frame)),
          mChroma(rowsOf(frame, 1)),
          mUShift(frame.format == kVIFormatNV12 ? 0 : 8),
          mRedShift(dstFormat == kVIFormatR8G8B8 ? 0 : 16) {}

    /// Fills `pixels` with the destination pixels from (left, y) on, at most kLength of them.
    void sample(const Similarity& toFrame, int left, int y, std::span<Pixel3> pixels) {
        locate(toFrame, left, y);
        fetch();
        blend();
        for (size_t i = 0; i < pixels.size(); ++i) {
            std::memcpy(pixels[i].data(), &mPixels[i], sizeof(Pixel3));
        }
    }

private:
    /// Where the positions lie along one axis of the frame.
    struct Axis {
        int before[kLength];
        int after[kLength];
        float fraction[kLength];
    };

    void locate(const Similarity& toFrame, int left, int y) {
        std::fill_n(mCeiling, kLength, UINT8_MAX);
        const auto row = static_cast<float>(y);
        locateOn(mX, mLuma.width(), toFrame.tx - row * toFrame.b, toFrame.a, left);
        locateOn(mY, mLuma.height(), toFrame.ty + row * toFrame.a, toFrame.b, left);
    }

    void locateOn(Axis& axis, int size, float origin, float step, int left) {
        for (int i = 0; i < kLength; ++i) {
            const float position = origin + static_cast<float>(left + i) * step;
            // Truncation is toward zero, so a position above -1 still counts as inside.
            const int whole = static_cast<int>(std::min<float>(std::max(-1.0f, position), size));
            const int inside = whole >= 0 && whole < size ? -1 : 0;
            mCeiling[i] &= inside;
            axis.before[i] = whole & inside;
            axis.after[i] = std::min(axis.before[i] + 1, size - 1);
            axis.fraction[i] = std::min(1.0f, std::abs(position - static_cast<float>(whole)));
        }
    }

    void fetch() {
        for (int i = 0; i < kLength; ++i) {
            const int columns[] = {mX.before[i], mX.after[i]};
            const int rows[] = {mY.before[i], mY.after[i]};
            for (int corner = 0; corner < 4; ++corner) {
                const int x = columns[corner % 2];
                const int y = rows[corner / 2];
                uint16_t pair;
                std::memcpy(&pair, mChroma.row(y >> 1) + (x & ~1), sizeof pair);
                mCornerPair[corner][i] = pair;
                mCornerLuma[corner][i] = mLuma.row(y)[x];
            }
        }
    }

    void blend() {
        for (int i = 0; i < kLength; ++i) {
            const auto at = [&](int corner) {
                const int pair = mCornerPair[corner][i];
                return rgbOf(static_cast<float>(mCornerLuma[corner][i]),
                             static_cast<float>(pair >> mUShift & 0xFF),
                             static_cast<float>(pair >> (8 - mUShift) & 0xFF));
            };
            const Rgb rgb = mix(mix(at(0), at(1), mX.fraction[i]),
                                mix(at(2), at(3), mX.fraction[i]), mY.fraction[i]);
            const auto toByte = [&](float value) {
                return std::min(std::max(static_cast<int>(value), 0), mCeiling[i]);
            };
            mPixels[i] = toByte(rgb.red) << mRedShift | toByte(rgb.green) << 8 |
                         toByte(rgb.blue) << (16 - mRedShift);
        }
    }

    Rows<const uint8_t> mLuma;
    Rows<const uint8_t> mChroma;
    int mUShift;    ///< where U lies in a pair, in bits
    int mRedShift;  ///< where red lies in a pixel

    Axis mX;
    Axis mY;
    int mCeiling[kLength];        ///< 0 makes a pixel outside the frame black
    int mCornerLuma[4][kLength];  ///< top left, top right, bottom left, bottom right
    int mCornerPair[4][kLength];
    int mPixels[kLength];
};

int yuvWarp2rgb(const VImage& dst, const VImage& src, const Similarity& toFace) {
    ZARN_REQUIRE(isNV(src.format) && isRgbOrBgr(dst.format), HBXResultInvalidParam,
                 "srcFormat(%d) dstFormat(%d) is not suppport!", src.format, dst.format);
    // The last column of an odd width has only half of its chroma pair.
    ZARN_CHECK(qel::isWellFormed(src) && src.width % 2 == 0 && qel::isWellFormed(dst),
               HBXResultInvalidParam);
    if (toFace.determinant() < kMinDeterminant) {
        ZARN_LOGE("srcDet %f, do not inverse", toFace.determinant());
        ZARN_LOGE("inverse3x3 failed");
        return HBXResultFailed;
    }

    const Similarity toFrame = toFace.inverse();
    const VRect box = coveredBox(toFace, src.size(), dst.size());
    const Rows<Pixel3> pixels = rowsOf<Pixel3>(dst);
    vectorised([=] {
        RunSampler sampler(src, dst.format);
        for (int y = box.top; y < box.bottom; ++y) {
            for (int x = box.left; x < box.right; x += RunSampler::kLength) {
                const int count = std::min(RunSampler::kLength, box.right - x);
                sampler.sample(toFrame, x, y, pixels[y].subspan(x, count));
            }
        }
    });
    return HBXResultSuccess;
}

}  // namespace

int ImgOps::faceWarp(const VImage& dst, const VImage& src, const int points[5][2]) {
    const std::optional<Similarity> toFace = calcAffineParam(points);
    ZARN_REQUIRE(toFace, HBXResultInvalidParam, "calcAffineParam failed!");
    ZARN_STEP("yuvWarp2rgb", yuvWarp2rgb(dst, src, *toFace));
    return HBXResultSuccess;
}

}  // namespace zarn
