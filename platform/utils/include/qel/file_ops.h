#pragma once

#include <cstddef>
#include <string>

#include "qel/export.h"

namespace qel {

struct QEL_API FileOps {
    /// The folder part of a path: "." for a bare name, "/" for a file in the root.
    static std::string dirname(const std::string& path);

    /// Replaces the file with `length` bytes, or appends them. Returns 0, or -1 on failure.
    static int write(const std::string& path, const void* data, size_t length, bool append);
};

}  // namespace qel
