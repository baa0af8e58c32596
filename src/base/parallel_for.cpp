/*
 * Calls the function tile by tile; range 10 and tile 4 give counts 4, 4 and 2.
 */
#include "base/parallel_for.h"

#include <algorithm>

namespace zarn {

void parallelFor(size_t range, size_t tile, std::function<void(size_t, size_t, size_t)> fn) {
    const auto run = std::move(fn);
    for (size_t start = 0; start < range;) {
        // A tile of 0 counts as 1, or the loop would never advance.
        const size_t count = std::clamp<size_t>(tile, 1, range - start);
        run(0, start, count);
        start += count;
    }
}

}  // namespace zarn
