#pragma once

// What the bundled models answer to. Each cue takes a picture of R, G, B from 0 to 1 and gives one
// channel from 0 (not at all) to 1 (surely); they are made for the colours of the demo's scene.

#include "graph_builder.h"

namespace zarn::models {

/// The encoding of a uint8 boundary whose bytes stand for 0 to 1.
constexpr Encoding kUnitBytes = u8(1 / 255.0f);

/// B, G, R as R, G, B, or the other way round.
Tensor swapRedAndBlue(const Tensor& picture);

Tensor brightness(const Tensor& rgb);

Tensor sky(const Tensor& rgb);       ///< bright and blue
Tensor greenery(const Tensor& rgb);  ///< green above red and blue
Tensor skin(const Tensor& rgb);      ///< bright, red above green above blue, but not yellow
Tensor lips(const Tensor& rgb);      ///< strongly red
Tensor hair(const Tensor& rgb);      ///< dark brown
Tensor clothes(const Tensor& rgb);   ///< purple
Tensor ball(const Tensor& rgb);      ///< yellow
Tensor white(const Tensor& rgb);
Tensor black(const Tensor& rgb);

/// A face without its eyes.
Tensor skinOrLips(const Tensor& rgb);

/// Skin, lips, hair or clothes, with small holes such as the eyes closed.
Tensor person(const Tensor& rgb);

/// 0 for the sky; the ground comes nearer towards the picture's lower edge, and a person is
/// nearest.
Tensor nearness(const Tensor& rgb);

/// Fills the holes of a mask that are less than `size` (odd) pixels wide.
Tensor closeHoles(const Tensor& mask, int size);

/// One channel that holds each pixel's centre, from 0 at the left (or top) edge to 1 at the other.
Tensor columnRamp(const Tensor& like);
Tensor rowRamp(const Tensor& like);

}  // namespace zarn::models
