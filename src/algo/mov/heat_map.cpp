#include <cmath>
#include <vector>

#include "algo/mov/mov_img_ops.h"
#include "base/check.h"
#include "base/numeric.h"
#include "image/view.h"

namespace zarn {
namespace {

/// Blue, green and red: from dark blue at 0 over cyan and yellow to dark red at 255.
std::array<int, 3> heatColour(int heat) {
    if (heat < 32) {
        return {127 + 4 * heat, 0, 0};
    }
    if (heat < 96) {
        return {255, 4 * (heat - 32), 0};
    }
    if (heat < 160) {
        return {253 - 4 * (heat - 96), 255, 1 + 4 * (heat - 96)};
    }
    if (heat < 224) {
        return {0, 252 - 4 * (heat - 160), 255};
    }
    return {0, 0, 251 - 4 * (heat - 224)};
}

/// The two samples of the motion map between which a row or column of the picture lies.
struct Tap {
    int first;
    int second;
    float weight;  ///< of the second
};

std::vector<Tap> tapsFor(int pictureSide, int mapSide) {
    const float step = static_cast<float>(mapSide) / static_cast<float>(pictureSide);
    std::vector<Tap> taps(pictureSide);
    for (int i = 0; i < pictureSide; ++i) {
        const float position = static_cast<float>(i) * step;
        const int first = std::min(static_cast<int>(position), mapSide - 1);
        taps[i] = {first, std::min(first + 1, mapSide - 1), position - static_cast<float>(first)};
    }
    return taps;
}

uint8_t heatAt(Rows<const float> motions, Tap x, Tap y, float w1) {
    const auto heat = [&](int column, int row) {
        return 255 * std::fma(-w1, motions[row][column], 1.0f);
    };
    // In this form equal samples give exactly their value, so a still scene has one even tint.
    const auto across = [&](int row) {
        return std::lerp(heat(x.first, row), heat(x.second, row), x.weight);
    };
    return saturate<uint8_t>(std::lerp(across(y.first), across(y.second), y.weight));
}

/// Blue, green and red of a pixel of an NV12 or NV21 image, not clamped. An odd last row or column
/// has no chroma of its own and takes its neighbour's.
std::array<double, 3> yuvColour(const VImage& image, int x, int y) {
    double u = 0;
    double v = 0;
    if (image.width > 1 && image.height > 1) {
        const uint8_t* pair = &rowsOf(
            image, 1)[std::min(y, image.height - 2) / 2][std::min(x, image.width - 2) / 2 * 2];
        const bool isUFirst = image.format == kVIFormatNV12;
        u = pair[isUFirst ? 0 : 1] - 128;
        v = pair[isUFirst ? 1 : 0] - 128;
    }
    const double luma = rowsOf(image)[y][x];
    return {luma + 2.032 * u, luma - (0.395 * u + 0.581 * v), luma + 1.14 * v};
}

Pixel3 tinted(const VImage& image, int x, int y, const std::array<int, 3>& tint, float opacity) {
    Pixel3 out;
    if (isNV(image.format)) {
        const std::array<double, 3> colour = yuvColour(image, x, y);
        for (int c = 0; c < 3; ++c) {
            out[c] = saturate<uint8_t>((1.0 - opacity) * colour[c] + opacity * tint[c]);
        }
        return out;
    }
    const Pixel3 colour = rowsOf<Pixel3>(image)[y][x];
    for (int c = 0; c < 3; ++c) {
        const float under = (1 - opacity) * colour[image.format == kVIFormatB8G8R8 ? c : 2 - c];
        out[c] = saturate<uint8_t>(std::fma(opacity, static_cast<float>(tint[c]), under));
    }
    return out;
}

int checkImages(const VImage& hmImg, const VImage& inImg, const VImage& mvImg) {
    const bool isSupported = hmImg.format == kVIFormatB8G8R8 &&
                             (isRgbOrBgr(inImg.format) || isNV(inImg.format)) &&
                             mvImg.format == kVIFormatGrayFLOAT;
    if (isSupported && hmImg.size() == inImg.size()) {
        return HBXResultSuccess;
    }
    ZARN_LOGW("%s", isSupported ? "invalid image size!" : "unsupported image format!");
    ZARN_LOGW("hmImg %s", imageToString(hmImg).c_str());
    ZARN_LOGW("inImg %s", imageToString(inImg).c_str());
    if (isSupported) {
        return HBXResultInvalidParam;
    }
    ZARN_LOGW("mvImg %s", imageToString(mvImg).c_str());
    return HBXResultUnsupported;
}

}  // namespace

int MMImgOps::calcHeatMap(const VImage& hmImg, const VImage& inImg, const VImage& mvImg, float w1,
                          float w2) {
    ZARN_RETURN_IF_ERROR(checkImages(hmImg, inImg, mvImg));

    const std::vector<Tap> columns = tapsFor(hmImg.width, mvImg.width);
    const std::vector<Tap> rows = tapsFor(hmImg.height, mvImg.height);
    const Rows<const float> motions = rowsOf<float>(mvImg);
    const Rows<Pixel3> picture = rowsOf<Pixel3>(hmImg);
    for (int y = 0; y < hmImg.height; ++y) {
        for (int x = 0; x < hmImg.width; ++x) {
            const uint8_t heat = heatAt(motions, columns[x], rows[y], w1);
            picture[y][x] = tinted(inImg, x, y, heatColour(heat), w2);
        }
    }
    return HBXResultSuccess;
}

}  // namespace zarn
