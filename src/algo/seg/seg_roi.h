#pragma once

// The region of interest: the part of a frame that a network sees, and its part of a mask.

#include <cstdint>

#include "algo/seg/seg_common.h"
#include "image/box_pairs.h"
#include "image/image.h"
#include "qel/pokt_buff.h"

namespace zarn {

/// The box around other boxes, which may have any edges.
class BoxUnion {
public:
    /// Starts as the frame inside out, which has the frame's area.
    explicit BoxUnion(VSize frame) : mBox{frame.width, frame.height, 0, 0} {}

    void add(const VRect& box) { mBox = unite(mBox, box); }

    int64_t width() const { return wideWidthOf(mBox); }
    int64_t height() const { return wideHeightOf(mBox); }

    /// The box with a margin of an eighth of `longerSide` all round.
    VRect withMargin(int64_t longerSide) const;

private:
    VRect mBox;
};

/// The box as a region with even edges inside the image; the whole image when nothing is left.
VRect settleRoi(const VRect& box, const VImage& image);

/// The region as a view into the image; an empty view for a format that the segmenters cannot cut.
VImage cropRoiImg(const VImage& image, const VRect& roi);

/// What a network was shown: `roi` of a frame, turned clockwise by `rotation`.
struct NetView {
    VSize frame;
    VRect roi;
    int rotation = 0;
};

/// Turns a network's output back and scales it into the region's part of `mask`, which covers the
/// whole frame. The rest of the mask stays as it is.
int writeRoiMask(const qel::POKTBuff& output, const NetView& view, bool revert, const VImage& mask,
                 Image& scratch);

}  // namespace zarn
