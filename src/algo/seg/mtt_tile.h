#pragma once

// The pixel work on one tile of portrait matting. All images are Gray.

#include "image/view.h"

namespace zarn::mtt {

/// A tile's part of a mask that covers the whole frame.
struct MaskWindow {
    MaskWindow(const VImage& wholeMask, const VRect& tile, VSize frame);

    VImage mask;
    VRectF rect;  ///< in the mask's pixels
};

/// Scales two windows whose subject is dark to the size of `guide`, by the nearest pixel, and
/// writes their union with the subject bright.
void sampleUnion(const MaskWindow& body, const MaskWindow& hair, const VImage& guide);

/// 1 where the alpha is neither background nor subject, else 0.
void markSoftEdge(Rows<const uint8_t> alpha, Rows<uint8_t> band);

/// The alpha where `nearEdge` is not 0 and the trimap elsewhere, with the subject dark.
void composeMatte(Rows<const uint8_t> alpha, Rows<const uint8_t> trimap,
                  Rows<const uint8_t> nearEdge, Rows<uint8_t> matte);

/// Scales the matte, by the nearest pixel, over every pixel that the window touches.
void pasteMatte(const VImage& matte, const MaskWindow& whole);

}  // namespace zarn::mtt
