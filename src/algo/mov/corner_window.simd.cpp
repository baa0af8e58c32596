/*
 * Smooths one row of gradient products, a whole vector per step, so the width must be a multiple
 * of the lane count.
 */
#include "algo/mov/corner_window.h"

#include "base/simd.h"

ZARN_SIMD_BEGIN

static_assert(kWindowRowStep % kLanes<U16> == 0);

void windowRow(const uint16_t* above, const uint16_t* middle, const uint16_t* below, int width,
               uint16_t* out) {
    for (int x = 0; x < width; x += kLanes<U16>) {
        const auto sides = [x](const uint16_t* row) {
            return average(load<U16>(row + x - 1), load<U16>(row + x + 1));
        };
        const U16 edges =
            average(average(load<U16>(above + x), load<U16>(below + x)), sides(middle));
        const U16 ring = average(average(sides(above), sides(below)), edges);
        const U16 centre = load<U16>(middle + x);
        // (centre + 7 * ring) >> 3 without leaving 16 bits
        const U16 lowBits = (centre & 7) + 7 * (ring & 7);
        // High and low bits are summed apart: for centre and ring both 15, 1 + 7 * 1 + (56 >> 3)
        // gives 15 again.
        store(out + x, U16((centre >> 3) + 7 * (ring >> 3) + (lowBits >> 3)));
    }
}

ZARN_SIMD_END
