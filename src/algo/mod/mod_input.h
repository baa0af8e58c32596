#pragma once

// How the source image gets into the networks of this family. They all take B, G, R with the plain
// values 0 to 255, whatever the buffer's type.

#include "image/image.h"
#include "qel/pokt_buff.h"

namespace zarn {

/// Centres the whole source, turned by `rotation`, in a square input of bytes or floats.
/// `scratch` holds the picture on its way into a float input.
int letterbox(const qel::POKTBuff& input, const VImage& src, int rotation, Image& scratch);

/// Shows a verifier an object with a margin around it. What lies outside the source is grey.
/// Returns 3 when next to nothing of it lies inside.
int cropForVerify(const qel::POKTBuff& input, const VImage& src, int rotation, const VRect& box,
                  int type);

/// What the user of a face crop is called in the log and in dumps.
struct FaceCropNames {
    const char* log;
    const char* dump;
};

/// Stretches over the input what the source holds of a square around a face. Returns 3 for a box
/// without pixels in the source.
int cropFace(const qel::POKTBuff& input, const VImage& src, int rotation, const VRect& box,
             const FaceCropNames& names);

}  // namespace zarn
