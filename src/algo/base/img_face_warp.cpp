// ImgOps::faceWarp. Its arithmetic is single precision throughout, in the order written here.

#include <array>
#include <cmath>
#include <optional>

#include "algo/base/img_ops.h"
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
constexpr VPointF kTemplateSum = {240.75f, 241.125f};

constexpr double kMinSpread = 1e-6;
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
    float sumX = 0, sumY = 0, sumSquares = 0, dot = 0, cross = 0;
    bool coincide = true;  // far from the origin, rounding would hide this from the sums
    for (int i = 0; i < kPointNum; ++i) {
        const auto x = static_cast<float>(points[i][0]);
        const auto y = static_cast<float>(points[i][1]);
        const auto [u, v] = kTemplate[i];
        sumX += x;
        sumY += y;
        sumSquares += x * x + y * y;
        dot += x * u + y * v;
        cross += x * v - y * u;
        coincide &= points[i][0] == points[0][0] && points[i][1] == points[0][1];
    }
    const float spread = kPointNum * sumSquares - sumX * sumX - sumY * sumY;
    if (coincide || std::abs(spread) <= kMinSpread) {
        return std::nullopt;
    }
    const float k = 1 / spread;
    const auto [sumU, sumV] = kTemplateSum;
    return Similarity{k * (kPointNum * dot - sumX * sumU - sumY * sumV),
                      k * (kPointNum * cross - sumX * sumV + sumY * sumU),
                      k * (sumSquares * sumU - sumX * dot + sumY * cross),
                      k * (sumSquares * sumV - sumY * dot - sumX * cross)};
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

/// Samples a frame at a run of positions. Only the fetching goes pixel by pixel; the steps before
/// and after it work on whole arrays, which the compiler vectorises.
class RunSampler {
public:
    static constexpr int kLength = 32;

    explicit RunSampler(const VImage& frame)
        : mLuma(rowsOf(frame)),
          mChroma(rowsOf(frame, 1)),
          mUShift(frame.format == kVIFormatNV12 ? 0 : 8) {}

    /// Fills `pixels` with the destination pixels from (left, y) on, at most kLength of them.
    void sample(const Similarity& toFrame, int left, int y, std::span<Pixel3> pixels, bool isRgb) {
        locate(toFrame, left, y);
        fetch();
        const Channel red =
            blend([](float l, float, float v) { return l + 1.402f * v - 179.456f; });
        const Channel green =
            blend([](float l, float u, float v) { return l - 0.344f * u - 0.714f * v + 135.424f; });
        const Channel blue =
            blend([](float l, float u, float) { return l + 1.772f * u - 226.816f; });
        const Channel& first = isRgb ? red : blue;
        const Channel& last = isRgb ? blue : red;
        for (size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = {first[i], green[i], last[i]};
        }
    }

private:
    using Channel = std::array<uint8_t, kLength>;

    void locate(const Similarity& toFrame, int left, int y) {
        const float rowX = toFrame.tx - static_cast<float>(y) * toFrame.b;
        const float rowY = toFrame.ty + static_cast<float>(y) * toFrame.a;
        const auto width = static_cast<float>(mLuma.width());
        const auto height = static_cast<float>(mLuma.height());
        for (int i = 0; i < kLength; ++i) {
            const float sx = rowX + static_cast<float>(left + i) * toFrame.a;
            const float sy = rowY + static_cast<float>(left + i) * toFrame.b;
            // Positions are truncated toward zero, so those down to -1 still count as inside.
            const bool inside = (sx > -1) & (sx < width) & (sy > -1) & (sy < height);
            mCeiling[i] = inside ? UINT8_MAX : 0;
            mX[i] = static_cast<int>(inside ? sx : 0);
            mY[i] = static_cast<int>(inside ? sy : 0);
            mFractionX[i] = inside ? std::abs(sx - static_cast<float>(mX[i])) : 0;
            mFractionY[i] = inside ? std::abs(sy - static_cast<float>(mY[i])) : 0;
        }
    }

    void fetch() {
        for (int i = 0; i < kLength; ++i) {
            for (int corner = 0; corner < 4; ++corner) {
                const int x = std::min(mX[i] + corner % 2, mLuma.width() - 1);
                const int y = std::min(mY[i] + corner / 2, mLuma.height() - 1);
                const uint8_t* pair = mChroma.row(y >> 1) + (x & ~1);
                mCornerLuma[corner][i] = mLuma.row(y)[x];
                mCornerPair[corner][i] = pair[0] | pair[1] << 8;
            }
        }
    }

    /// One channel, whose value at a pixel of the frame is `convert(luma, u, v)`.
    template <typename Convert>
    Channel blend(Convert convert) const {
        Channel channel;
        for (int i = 0; i < kLength; ++i) {
            const auto at = [&](int corner) {
                const int pair = mCornerPair[corner][i];
                return convert(static_cast<float>(mCornerLuma[corner][i]),
                               static_cast<float>(pair >> mUShift & 0xFF),
                               static_cast<float>(pair >> (8 - mUShift) & 0xFF));
            };
            const float top = at(0) + mFractionX[i] * (at(1) - at(0));
            const float bottom = at(2) + mFractionX[i] * (at(3) - at(2));
            const int value = static_cast<int>(top + mFractionY[i] * (bottom - top));
            channel[i] = static_cast<uint8_t>(std::min(std::max(value, 0), mCeiling[i]));
        }
        return channel;
    }

    Rows<const uint8_t> mLuma;
    Rows<const uint8_t> mChroma;
    int mUShift;  ///< where U lies in a pair, in bits

    int mX[kLength];
    int mY[kLength];
    float mFractionX[kLength];
    float mFractionY[kLength];
    int mCeiling[kLength];        ///< 0 makes a pixel outside the frame black
    int mCornerLuma[4][kLength];  ///< top left, top right, bottom left, bottom right
    int mCornerPair[4][kLength];
};

int yuvWarp2rgb(const VImage& dst, const VImage& src, const Similarity& toFace) {
    ZARN_REQUIRE(isNV(src.format) && isRgbOrBgr(dst.format), HBXResultInvalidParam,
                 "srcFormat(%d) dstFormat(%d) is not suppport!", src.format, dst.format);
    ZARN_CHECK(
        qel::isWellFormed(src) && src.stride[1] >= roundUp(src.width, 2) && qel::isWellFormed(dst),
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
        RunSampler sampler(src);
        for (int y = box.top; y < box.bottom; ++y) {
            for (int x = box.left; x < box.right; x += RunSampler::kLength) {
                const int count = std::min(RunSampler::kLength, box.right - x);
                sampler.sample(toFrame, x, y, pixels[y].subspan(x, count),
                               dst.format == kVIFormatR8G8B8);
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
