#pragma once

#include <string>

#include "core/config/platform_config.h"
#include "qel/xml_reader.h"

namespace zarn {

/// Reads the main file's "ModelConfigList" into the model records of the sections. An entry that is
/// incomplete or unknown is logged and passed over.
int parseModelConfigList(const qel::XmlNode* root, const std::string& basePath,
                         PlatformConfig& config);

}  // namespace zarn
