/*
 * Detects the instruction set on first use and keeps it in an assignable static.
 */
#include "base/dispatch.h"

namespace zarn {

Isa bestIsa() {
#ifdef __x86_64__
    __builtin_cpu_init();
    // Code for kAvx2 is compiled with FMA as well, so both must be present.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        return Isa::kAvx2;
    }
#endif
    return Isa::kBaseline;
}

Isa& activeIsa() {
    static Isa isa = bestIsa();
    return isa;
}

}  // namespace zarn
