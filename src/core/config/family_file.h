#pragma once

#include <string>

#include "core/config/platform_config.h"

namespace zarn {

/// Reads the sections of the family file at `confPath`. A section that is unknown or invalid gets a
/// warning and changes nothing; 18 is for a file that does not load or a section without a name.
int parseAbilityConfig(const std::string& basePath, const std::string& confPath,
                       PlatformConfig& config);

}  // namespace zarn
