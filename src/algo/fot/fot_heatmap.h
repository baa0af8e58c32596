#pragma once

#include <span>

#include "qel/pokt_buff.h"
#include "zarn/zarn.h"

namespace zarn {

/// Point i is the mean position under the softmax of channel i, in pixels of the network's input,
/// which is `netW` wide. Both are square, and the heatmaps are floats with a channel for each
/// point. A cell that is not a number has no weight; a channel of such cells gives NaN.
void decodeHeatmaps(const qel::POKTBuff& heatmaps, int netW, std::span<VPointF> pts);

}  // namespace zarn
