#pragma once

// The choice of instruction set. The library runs on any x86-64 or ARMv8 processor; on x86-64 its
// hot loops also exist for AVX2 with FMA. Every form gives the same bytes.

namespace zarn {

enum class Isa {
    kBaseline,  ///< SSE2 or NEON
    kAvx2,
};

/// The best instruction set of this processor.
Isa bestIsa();

/// The instruction set in use: the best one, unless a test has assigned a lesser one.
Isa& activeIsa();

/// Put before a loop in which no step reads what another writes. With many arrays the compiler
/// gives up testing them for overlap, and the loop would stay scalar.
#ifdef __clang__
#define ZARN_INDEPENDENT_STEPS _Pragma("clang loop vectorize(assume_safety)")
#else
#define ZARN_INDEPENDENT_STEPS _Pragma("GCC ivdep")
#endif

#ifdef __x86_64__

template <typename Loop>
[[gnu::target("avx2,fma"), gnu::flatten]] auto runWithAvx2(Loop loop) {
    return loop();
}

/// Runs a plain loop that the compiler can vectorise, or that uses std::fma, compiled for the
/// active instruction set. Everything that it calls is inlined, so keep logging and allocation out.
/// Capture by value: a byte store could change what a reference refers to, which stops the
/// compiler.
///     vectorised([=] { for (int x = 0; x < n; ++x) { out[x] = std::fma(in[x], gain, bias); } });
template <typename Loop>
auto vectorised(Loop loop) {
    return activeIsa() == Isa::kAvx2 ? runWithAvx2(loop) : loop();
}

/// Declares, inside namespace zarn, a function that a *.simd.cpp file defines (see base/simd.h).
#define ZARN_SIMD_DECLARE(...) \
    namespace avx2 {           \
    __VA_ARGS__;               \
    }                          \
    namespace baseline {       \
    __VA_ARGS__;               \
    }                          \
    static_assert(true)

/// The form of such a function for the active instruction set: ZARN_SIMD(erodeRows)(src, dst).
#define ZARN_SIMD(function)                                             \
    (::zarn::activeIsa() == ::zarn::Isa::kAvx2 ? ::zarn::avx2::function \
                                               : ::zarn::baseline::function)

#else

template <typename Loop>
auto vectorised(Loop loop) {
    return loop();
}

#define ZARN_SIMD_DECLARE(...) \
    namespace baseline {       \
    __VA_ARGS__;               \
    }                          \
    static_assert(true)

#define ZARN_SIMD(function) (::zarn::baseline::function)

#endif

}  // namespace zarn
