#pragma once

#include <cstddef>
#include <functional>

namespace zarn {

/// Covers [0, range) with calls of `fn` on tiles of `tile` items (at least 1). The library starts
/// no thread: the tiles run in order on the caller's, which is thread 0.
void parallelFor(size_t range, size_t tile,
                 std::function<void(size_t thread, size_t start, size_t count)> fn);

}  // namespace zarn
