#pragma once

namespace zarn {

/// The library's version as the log gives it.
constexpr char kVersion[] = "V1.0.0.4";

}  // namespace zarn
