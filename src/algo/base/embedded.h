#pragma once

#include <cstdint>
#include <span>

/// Defines name##Data(), which gives the bytes of a file that zarn_embed (cmake/targets.cmake) has
/// compiled into the library, aligned for any type. `name` is the file's name without its ending.
#define ZARN_EMBEDDED(name)                                                              \
    extern "C" [[gnu::visibility("hidden")]] const uint8_t zarn_embedded_##name[];       \
    extern "C" [[gnu::visibility("hidden")]] const uint64_t zarn_embedded_##name##_size; \
    inline std::span<const uint8_t> name##Data() {                                       \
        return {zarn_embedded_##name, zarn_embedded_##name##_size};                      \
    }                                                                                    \
    static_assert(true)
