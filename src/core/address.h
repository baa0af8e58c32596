#pragma once

namespace zarn {

/// Any object's address as the type that "%p" takes.
constexpr const void* address(const void* pointer) {
    return pointer;
}

}  // namespace zarn
