#pragma once

// From a face box to the coarse network's input and back, and which way up a face lies.

#include <span>

#include "image/geometry.h"

namespace zarn {

/// False for a box that is too small or starts at the right or lower border or beyond, and, where
/// `liesAt270`, for a small one at the left border.
bool isUsableFaceBox(const VRect& box, VSize image, bool liesAt270);

/// The box with its margins, limited to the image. Right and bottom are inclusive.
VRect calcCropBox(const VRect& box, VSize image);

/// What is converted for the coarse network and where it goes. Both have even edges.
struct CoarseViews {
    VRect source;
    VRect input;
};

/// `cropBox` comes from calcCropBox. The source is empty when too little of it is in the image.
CoarseViews calcCoarseViews(const VRect& cropBox, VSize net);

/// The way from the coarse network's input back to the image.
struct CoarsePrevOut {
    float xScale = 0, yScale = 0;
    float xStart = 0, yStart = 0;
    int netW = 0, netH = 0;
};

/// Brings points of the input, which was turned clockwise by `devRotation`, into the image.
void restorePoints(const CoarsePrevOut& prevOut, int devRotation, std::span<VPointF> pts);

/// False, after a warning, when the 103 points show a face whose brows lie clearly below its chin
/// by the orientation that the roll gives.
bool judgePointMixByFaceOrt(const VPointF* points, int faceRoll, int devRotation);

}  // namespace zarn
