#pragma once

#include <string>

#include "qel/export.h"

namespace qel {

/// An integer system property, or `fallback` when it is not set or not a decimal number. On Linux
/// the property "a.b_c" is the environment variable A_B_C.
QEL_API int getIntProperty(const std::string& name, int fallback);

}  // namespace qel
