#pragma once

// The inner loops of the Lucas-Kanade tracker. I is the previous frame and J the next one.

#include "base/dispatch.h"
#include "base/rows.h"

namespace zarn {

/// The slope of I at one pixel, in gray levels per pixel.
struct ntiGradient {
    int8_t x, y;
};

/// A window of I and its counterpart in J, which lies between pixels.
struct ntiFlowWindow {
    const uint8_t* pSrcI;  ///< the window's first pixel
    const uint8_t* pSrcJ;  ///< the top left of the four pixels that make the first sample
    int stride;            ///< of I and of J
    Rows<const ntiGradient> gradients;  ///< of the window's pixels; gives the window its size
    int wx, wy;  ///< the weights of a sample's left column and top row, 1 to 256
};

/// The sums of (I - J) times the gradient, with I - J in 1/256 of a gray level.
struct ntiMismatch {
    int64_t x = 0, y = 0;
};

/// The sums of the products of the gradients.
struct ntiGradientMatrix {
    int64_t xx = 0, xy = 0, yy = 0;
};

/// The mismatch of a window.
void ntiICmCalc_Bx_By(const ntiFlowWindow& window, int64_t* pBx, int64_t* pBy);

/// The mismatch of a window and its gradient matrix.
void ntiIcmCalc_Bx_By_Gxx_Gxy_Gyy(const ntiFlowWindow& window, int64_t* pBx, int64_t* pBy,
                                  ntiGradientMatrix* matrix);

/// The Scharr gradients of a rectangle of I, which has one more pixel on every side.
ZARN_SIMD_DECLARE(void scharrGradients(Rows<const uint8_t> src, Rows<ntiGradient> gradients));

/// In each row the complete groups of eight columns take J to 1/32 of a gray level, so that they
/// fit 16-bit lanes; the columns after them take it to 1/256.
ZARN_SIMD_DECLARE(ntiMismatch sumMismatch(const ntiFlowWindow& window));

ZARN_SIMD_DECLARE(ntiGradientMatrix sumGradientMatrix(Rows<const ntiGradient> gradients));

}  // namespace zarn
