/*
 * Hands out the two compiled-in float tables of the projection as views, testing their size on
 * each call.
 */
#include "algo/spe/projection.h"

#include "algo/base/embedded.h"
#include "base/check.h"

namespace zarn {

ZARN_EMBEDDED(OpensetWeights);
ZARN_EMBEDDED(OpensetOffsets);

WeightData tableOf(const char* name, std::span<const uint8_t> file, int rows, int cols) {
    // The weights need 4 * 512 * 1024 = 2097152 bytes, the offsets 4096.
    ZARN_REQUIRE(file.size() == sizeof(float) * rows * cols, {},
                 "table %s has %zu bytes, needs %d x %d floats", name, file.size(), rows, cols);
    // Nothing is copied: the view points into the bytes of `file`.
    return {rows, cols, reinterpret_cast<const float*>(file.data())};
}

WeightData getWeightData() {
    return tableOf("OpensetWeights", OpensetWeightsData(), kProjectedNum, kFeatureNum);
}

WeightData getOffsetData() {
    return tableOf("OpensetOffsets", OpensetOffsetsData(), kFeatureNum, 1);
}

}  // namespace zarn
