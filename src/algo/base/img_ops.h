#pragma once

#include "qel/image.h"

namespace zarn {

/// The image operations that the algorithms share. Each returns 0 or a result code after a logged
/// reason, honours the stride of every plane and writes pixels only, never the records. Rotations
/// are in degrees, clockwise. Mind the order: convert and faceWarp take the destination first.
class ImgOps {
public:
    /// Resizes `src`, converts it to the format of `dst` and rotates it into `dst`. NV12, NV21,
    /// B8G8R8 and R8G8B8 go to B8G8R8 and R8G8B8, and Gray to Gray. A rotation other than 90, 180
    /// and 270 counts as 0.
    static int convert(const VImage& dst, const VImage& src, int rotation);

    /// Samples an NV12 or NV21 frame into a B8G8R8 or R8G8B8 image so that the face stands upright
    /// in its top left 96 x 96 pixels. `points` are x and y of the left eye, the right eye, the
    /// nose and the left and right mouth corner. Pixels beyond the frame's bounding box are kept.
    static int faceWarp(const VImage& dst, const VImage& src, const int points[5][2]);

    /// Packs three-byte pixels and gray ones into four-byte pixels, over the size of `rgb`. The
    /// caller vouches for the formats and sizes.
    static int mergeRgbGray(const VImage& rgb, const VImage& gray, const VImage& dst);

    /// Raises the samples of a three-byte image, taken as 0 to 1, to the power `gamma`, in place.
    static int gammaCorrect(const VImage& image, float gamma);

    /// R8G8B8 to RF32GF32BF32, or Gray to GrayFLOAT, with values from 0 to 1.
    static int toFloat(const VImage& src, const VImage& dst);

    /// Writes 255 where a byte reaches `threshold` and 0 elsewhere, also in place; mode 1 swaps
    /// the two. `targetMode` must be 0.
    static int binarize(const VImage& src, const VImage& dst, int threshold, int mode,
                        int targetMode);

    /// Rotates a Gray image by 0, 90, 180, 270 or 360 degrees.
    static int grayRotate(const VImage& src, const VImage& dst, int rotation);

    /// Rotates pixels of `channels` 16-bit samples by 90, 180 or 270 degrees. Any other rotation
    /// writes nothing.
    static int rotateU16(const VImage& src, const VImage& dst, int rotation, int channels);
};

}  // namespace zarn
