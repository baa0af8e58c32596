#pragma once

#include "core/config/platform_config.h"

namespace zarn {

/// Replaces `config` with what the main file at `confPath` and its family files say (see
/// docs/configuration.md). Returns 0, or 6 or 18 for a file that cannot be used. A section with
/// invalid values or a missing model is no failure: it stays disabled.
int parseConfig(const char* confPath, PlatformConfig& config);

}  // namespace zarn
