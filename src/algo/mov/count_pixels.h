#pragma once

#include <cstdint>

#include "base/dispatch.h"
#include "base/rows.h"

namespace zarn {

/// The number of pixels from `low` to `high`, both included, in rows of at most 65535.
inline int countInRange(Rows<const uint16_t> rows, uint16_t low, uint16_t high) {
    return vectorised([=, span = static_cast<uint16_t>(high - low)] {
        int count = 0;
        for (int y = 0; y < rows.height(); ++y) {
            uint16_t inRow = 0;  // as narrow as the pixels, to fill the vectors
            for (const uint16_t value : rows[y]) {
                inRow += static_cast<uint16_t>(value - low) <= span;
            }
            count += inRow;
        }
        return count;
    });
}

}  // namespace zarn
