#pragma once

#include <cstdio>
#include <cstdlib>

namespace zarn::test {

/// The fuzzer saves the input of a run that aborts.
inline void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

}  // namespace zarn::test
