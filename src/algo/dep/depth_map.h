#pragma once

// What single-image and stereo depth share: their 16-bit maps.

#include "algo/base/pixel_loops.h"
#include "algo/base/tensor.h"
#include "base/numeric.h"

namespace zarn {

/// The maps count hundredths.
constexpr float kDepthStepsPerUnit = 100;

/// The size of a map with one value per pixel of the frame.
inline ResImageInfo depthInfoOf(const VImageF& frame) {
    return {kVIFormatGrayU16, frame.width, frame.height, 2 * frame.width};
}

/// Stores `valueOf(element)` in hundredths, also in place. What does not fit saturates, and NaN
/// gives 0.
template <typename T, typename ValueOf>
void storeDepth(Rows<T> elements, Rows<uint16_t> map, ValueOf valueOf) {
    transformRows(elements, map, [=](T element) {
        return saturate<uint16_t>(valueOf(element) * kDepthStepsPerUnit);
    });
}

}  // namespace zarn
