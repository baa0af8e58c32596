#pragma once

#include "algo/mov/mov_img_ops.h"

namespace zarn {

/// How bright a frame is, as MMImgOps::calcHistAndBright gives it.
struct Brightness {
    CumulativeHist hist{};
    uint32_t sum = 0;
};

/// Makes the darker of two Gray images look like the brighter one, so that a change of exposure is
/// not taken for motion. When the master is dark, both first get the configured tone curve.
/// `masterBright` has been measured; `curBright` is measured here. Returns 0, or 4 for an unknown
/// curve.
int normalizeBrightness(const MovConfig& cfg, const VImage& master, Brightness& masterBright,
                        const VImage& cur, Brightness& curBright);

}  // namespace zarn
