#pragma once

#include <array>
#include <cstdint>

#include "algo/mov/motion_result.h"
#include "algo/mov/mov_config.h"
#include "qel/image.h"

namespace zarn {

/// Entry i counts the pixels of grey level i or below.
using CumulativeHist = std::array<uint32_t, 256>;

/// The image operations of motion estimation. Each returns a result code; images are Gray unless
/// said otherwise, and rows may be padded.
class MMImgOps {
public:
    // ---- Grey images (mov_img_ops.cpp) ---------------------------------------------------------

    /// Fills `dst` from a B8G8R8, R8G8B8, Gray, NV12 or NV21 image of any size; 4 for another.
    static int convertAndResize(const VImage& src, const VImage& dst);
    /// Fills `dst` from plane 0 of `src`. Exact halves and quarters are means of whole blocks.
    static int resizeGray(const VImage& src, const VImage& dst);

    // ---- Tone (tone_curves.cpp) ----------------------------------------------------------------

    /// Looks at every second pixel of every second row, and counts it four times. `bright` is the
    /// sum of the levels so counted.
    static int calcHistAndBright(const VImage& img, CumulativeHist& hist, uint32_t& bright);
    /// Changes the levels of `img`, whose histogram is `src`, so that it comes close to `ref`.
    static int brightMapping(const CumulativeHist& ref, const CumulativeHist& src,
                             const VImage& img);

    // Three ways to brighten a dark image. Each keeps the image's histogram up to date.
    static int caliBrightGamma(const VImage& img, CumulativeHist& hist, float gamma);
    static int caliBrightEqualize(const VImage& img, CumulativeHist& hist);
    /// An equalisation in which no level counts for more than `clip` pixels.
    static int caliBrightClipHist(const VImage& img, CumulativeHist& hist, int clip);

    // ---- Motion (motion_map.cpp) ---------------------------------------------------------------

    /// From two aligned images of at least 2 x 2 pixels: the squared gradient (GrayS32) and the
    /// difference (GrayS16) of each 2 x 2 block, both 0 where noise explains them, and the motion
    /// across the edge that they imply (GrayFLOAT), in pixels times `downscale`.
    static int calcMotionMap(const VImage& cur, const VImage& prev, const VImage& grad,
                             const VImage& diff, const VImage& move, const MovConfig& cfg,
                             float downscale);

    // ---- Debug pictures (heat_map.cpp, mov_draw.cpp) -------------------------------------------
    // Colours are 0xRRGGBB. Whatever falls outside the image is left out.

    /// Fills `hmImg` (B8G8R8) with `inImg` (B8G8R8, R8G8B8, NV12 or NV21, of the same size) under a
    /// tint of opacity `w2` that runs from red to blue as `mvImg` (GrayFLOAT, of any size) runs
    /// from 0 to 1 / `w1`.
    static int calcHeatMap(const VImage& hmImg, const VImage& inImg, const VImage& mvImg, float w1,
                           float w2);
    /// Outlines a box on B8G8R8, or on Gray one pixel thick in the colour's low byte.
    static int drawRect(const VImage& img, const VRect& rect, uint32_t colour, int thickness);

    struct Position {
        int x, y;
    };
    /// Writes ASCII text in cells of 8 x 16 pixels times `scale`, wrapping at the right edge. On
    /// Gray each character is white or black, whichever stands out.
    static int putText(const VImage& img, const char* text, Position position, int scale,
                       uint32_t colour);
    /// Draws the grid on B8G8R8 with each region's motion, weighted in percent unless `weightData`
    /// is null. Where there are bodies, the regions away from them read "0.00".
    static int drawLocalMv(const VImage& img, const VRect& curBody, const VRect& preBody,
                           const LocalMV& localMV, const int32_t* weightData);
};

}  // namespace zarn
