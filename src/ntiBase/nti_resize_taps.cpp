/*
 * Computes the tap of each destination column with an Axis and stores its parts in the three
 * arrays that the table views.
 */
#include "ntiBase/nti_resize_taps.h"

#include "base/dispatch.h"

namespace zarn {

void XTable::fill(int srcLen) const {
    vectorised([table = *this, columns = Axis(srcLen, length)] {
        for (int x = 0; x < table.length; ++x) {
            const Tap tap = columns[x];
            table.weightTab[x] = static_cast<uint16_t>(tap.weight);
            // Sixteen bits hold source columns only up to 65535.
            table.x0Tab[x] = static_cast<uint16_t>(tap.first);
            table.x1Tab[x] = static_cast<uint16_t>(tap.second);
        }
    });
}

}  // namespace zarn
