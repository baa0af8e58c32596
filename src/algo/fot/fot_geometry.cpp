#include "algo/fot/fot_geometry.h"

#include <cmath>

#include "algo/mod/mod_angles.h"
#include "base/log.h"
#include "base/numeric.h"

namespace zarn {
namespace {

/// A face that starts below this pixel touches the left or upper border.
constexpr int kNearBorder = 6;
/// One that reaches this close to the image's size touches the right or lower border.
constexpr int kFarBorder = 4;

/// A stretch of one axis.
struct Extent {
    int first;
    int last;  ///< inclusive
};

Extent cropExtent(int begin, int end, int imageSize) {
    constexpr float kMarginShare = 0.6f;
    const int64_t size = int64_t{end} - begin;
    const float margin = kMarginShare * static_cast<float>(size);
    const float lead = begin < kNearBorder ? 1.5f * margin : margin;
    const float growth = end < imageSize - kFarBorder ? 2 * margin : lead + 1.5f * margin;
    const auto first = saturate<int64_t>(static_cast<float>(begin) - lead);
    const auto last = saturate<int64_t>(static_cast<float>(size + first) + growth);
    return {static_cast<int>(std::clamp<int64_t>(first, 0, imageSize)),
            static_cast<int>(std::clamp<int64_t>(last, -1, imageSize - 1))};
}

/// The edges of both views on one axis; the ends are exclusive.
struct ViewEdges {
    int sourceBegin = 0, sourceEnd = 0;
    int inputBegin = 0, inputEnd = 0;
};

/// Chroma makes the source start at an even pixel; the input leaves out as much as that drops.
ViewEdges viewEdges(Extent crop, int netSize) {
    const int dropped = crop.first % 2;
    const int begin = crop.first + dropped;
    const int size = crop.last - begin + 1;
    if (size < 1) {
        return {};
    }
    const float share = static_cast<float>(size) / static_cast<float>(size + dropped);
    const int inputSize = saturate<int>(share * static_cast<float>(netSize) + 0.5) & ~1;
    const int inputBegin = netSize * dropped / size & ~1;
    // With a crop of a few pixels the two add up to more than the input has.
    return {begin, begin + (size & ~1), inputBegin, std::min(inputBegin + inputSize, netSize & ~1)};
}

VPointF meanOf(const VPointF* points, Extent indices) {
    VPointF sum{};
    for (int i = indices.first; i <= indices.last; ++i) {
        sum = {sum.x + points[i].x, sum.y + points[i].y};
    }
    const auto count = static_cast<float>(indices.last - indices.first + 1);
    return {sum.x / count, sum.y / count};
}

/// How far a vector leads towards the top of a face of that orientation; 0 for an unknown one.
float upwardPart(VPointF vector, int orientation) {
    switch (orientation) {
        case 0: return -vector.y;
        case 90: return -vector.x;
        case 180: return vector.y;
        case 270: return vector.x;
        default: return 0;
    }
}

}  // namespace

bool isUsableFaceBox(const VRect& box, VSize image, bool liesAt270) {
    constexpr int kLeastSide = 4;
    constexpr float kSmallShare = 0.25f;
    const int64_t width = wideWidthOf(box);
    const int64_t height = wideHeightOf(box);
    if (width < kLeastSide || height < kLeastSide || box.top >= image.height - kFarBorder ||
        box.left > image.width - kFarBorder) {
        return false;
    }
    const bool isSmall = static_cast<float>(width) / static_cast<float>(image.width) < kSmallShare;
    return !(liesAt270 && box.left < kNearBorder && isSmall);
}

VRect calcCropBox(const VRect& box, VSize image) {
    const Extent x = cropExtent(box.left, box.right, image.width);
    const Extent y = cropExtent(box.top, box.bottom, image.height);
    return {x.first, y.first, x.last, y.last};
}

CoarseViews calcCoarseViews(const VRect& cropBox, VSize net) {
    const ViewEdges x = viewEdges({cropBox.left, cropBox.right}, net.width);
    const ViewEdges y = viewEdges({cropBox.top, cropBox.bottom}, net.height);
    return {{x.sourceBegin, y.sourceBegin, x.sourceEnd, y.sourceEnd},
            {x.inputBegin, y.inputBegin, x.inputEnd, y.inputEnd}};
}

void restorePoints(const CoarsePrevOut& prevOut, int devRotation, std::span<VPointF> pts) {
    for (VPointF& point : pts) {
        const float fromRight = static_cast<float>(prevOut.netW) - point.x - 1;
        const float fromBottom = static_cast<float>(prevOut.netH) - point.y - 1;
        switch (devRotation) {
            case 90: point = {point.y, fromRight}; break;
            case 180: point = {fromRight, fromBottom}; break;
            case 270: point = {fromBottom, point.x}; break;
            default: break;
        }
        point = {(point.x + 0.5f) * prevOut.xScale + (prevOut.xStart - 0.5f),
                 (point.y + 0.5f) * prevOut.yScale + (prevOut.yStart - 0.5f)};
    }
}

bool judgePointMixByFaceOrt(const VPointF* points, int faceRoll, int devRotation) {
    constexpr Extent kBrows{kZARNLandmarkLeftEyeBrow, kZARNLandmarkLeftEye - 1};
    constexpr Extent kChin{6, 12};
    constexpr double kMostCosine = 0.3;
    constexpr double kTolerance = 1e-5;

    const VPointF brows = meanOf(points, kBrows);
    const VPointF chin = meanOf(points, kChin);
    const VPointF axis{brows.x - chin.x, brows.y - chin.y};
    const float upward = upwardPart(axis, orientationOfRoll(faceRoll, devRotation));
    const float cosTheta = std::abs(upward) / std::sqrt(axis.x * axis.x + axis.y * axis.y);
    if (upward < 0 && cosTheta - kMostCosine > kTolerance) {
        ZARN_LOGW("%s %d diff = %f, cosTheta %f", "judgePointMixByFaceOrt", __LINE__, upward,
                  cosTheta);
        return false;
    }
    return true;
}

}  // namespace zarn
