/*
 * Logs a homography as a 3 x 3 matrix, one row per line, padded so the columns line up.
 */
#include "algo/mov/homography.h"

#include "base/log.h"

namespace zarn {

void logHomography(const Homography& h) {
    ZARN_LOGV("homography %-9.6f %-9.6f %-9.6f", h[0], h[1], h[2]);
    ZARN_LOGV("           %-9.6f %-9.6f %-9.6f", h[3], h[4], h[5]);
    ZARN_LOGV("           %-9.6f %-9.6f %-9.6f", h[6], h[7], h[8]);
}

}  // namespace zarn
