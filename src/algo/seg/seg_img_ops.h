#pragma once

#include <cstdint>

#include "qel/image.h"
#include "qel/pokt_buff.h"

namespace zarn {

/// From a network's output to a mask. All images are Gray; each operation returns a result code.
class SegImgOps {
public:
    /// Turns a one-channel buffer clockwise by 0, 90, 180 or 270 degrees into `mask`, which has the
    /// turned size. Bytes stay as they are; 16-bit values from 0 to 1 become 0 to 255. `revert`
    /// inverts them. Any other type, rotation or size gives 3.
    static int buff2Mask(const qel::POKTBuff& buff, const VImage& mask, int rotation, bool revert);

    /// Scales bilinearly with the top left corners aligned, not the pixel centres.
    static int resizeMask(const VImage& src, const VImage& dst);

    /// Writes `high` where `src` is above `threshold` and `low` elsewhere, also in place.
    static int binaryMask(const VImage& src, const VImage& dst, uint8_t high, uint8_t low,
                          uint8_t threshold);
};

}  // namespace zarn
