#pragma once

// Reads the number at the start of a text, as atoi and atof do, but whatever the host's locale and
// with a defined result for every text: one that is no number gives nothing, and a number out of
// range gives the nearest limit.

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <type_traits>

namespace qel {

/// The "C" locale. The C library hands out its own static object, so there is nothing to free.
inline locale_t classicLocale() {
    static const locale_t kLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    return kLocale;
}

/// T is int32_t, float or double.
template <typename T>
std::optional<T> parseNumber(const char* text) {
    using Wide = std::conditional_t<std::is_integral_v<T>, long long, double>;
    char* end = nullptr;
    Wide value = 0;
    if constexpr (std::is_integral_v<T>) {
        value = strtoll_l(text, &end, 10, classicLocale());
    } else {
        value = strtod_l(text, &end, classicLocale());
    }
    if (end == text || std::isnan(value)) {
        return std::nullopt;
    }
    return static_cast<T>(
        std::clamp<Wide>(value, std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max()));
}

}  // namespace qel
