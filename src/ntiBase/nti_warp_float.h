#pragma once

// The warp's kernels that work pixel by pixel in floating point. `dst` is the start of a whole row.

#include "ntiBase/nti_warp_rows.h"

namespace zarn {

/// A piece over which the whole part of the displacement is (shiftX, shiftY).
struct WarpSpan : WarpPiece {
    int shiftX, shiftY;
};

void nti_warpSpanC4(const WarpPlane<Pixel4x16>& src, Pixel4x16* dst, const WarpSpan& span,
                    bool bicubic);

// For the pieces that are too steep to be cut into spans.
void nti_warpRowChromaGeneric(const WarpPlanesNV& src, ChromaPair* dst, const WarpPiece& piece);
void nti_warpRowC4Generic(const WarpPlane<Pixel4x16>& src, Pixel4x16* dst, const WarpPiece& piece,
                          bool bicubic);

}  // namespace zarn
