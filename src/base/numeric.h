#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <limits>
#include <utility>

namespace zarn {

/// Converts to an integer type, toward zero. A value out of range gives the nearest limit and NaN
/// gives 0, as on ARM; a plain cast would be undefined for both.
template <std::integral To, std::floating_point From>
constexpr To saturate(From value) {
    constexpr To kMin = std::numeric_limits<To>::min();
    constexpr To kMax = std::numeric_limits<To>::max();
    const From number = value == value ? value : From{0};  // NOLINT(misc-redundant-expression)
    if constexpr (std::numeric_limits<To>::digits <= std::numeric_limits<From>::digits) {
        return static_cast<To>(std::min<From>(std::max<From>(number, kMin), kMax));
    } else {  // kMax rounds up to a power of two, which no longer fits
        return number >= static_cast<From>(kMax)
                   ? kMax
                   : static_cast<To>(std::max(number, static_cast<From>(kMin)));
    }
}

/// Converts between integer types; a value out of range gives the nearest limit.
template <std::integral To, std::integral From>
constexpr To saturate(From value) {
    constexpr To kMin = std::numeric_limits<To>::min();
    constexpr To kMax = std::numeric_limits<To>::max();
    if (std::cmp_less(value, kMin)) {
        return kMin;
    }
    return std::cmp_greater(value, kMax) ? kMax : static_cast<To>(value);
}

/// The least multiple of `step` that is not below `value`, for values that are not negative.
template <std::integral T>
constexpr T roundUp(T value, std::type_identity_t<T> step) {
    return (value + step - 1) / step * step;
}

}  // namespace zarn
