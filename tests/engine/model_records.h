#pragma once

#include <cstdio>
#include <string>

#include "algo/base/model.h"

namespace zarn::test {

/// An inference kind under which the host's buffers have the model's own types.
constexpr uint32_t kOwnTypes = 8;

/// A compiled-in model with the input "in" and the output "out". The bytes are not copied.
inline ModelDesc descOf(std::string_view bytes, uint32_t inference = kOwnTypes) {
    return {.inference = inference,
            .modelSize = bytes.size(),
            .modelBuff = bytes.data(),
            .modelName = "test",
            .sessionName = "cpu_float",
            .iNodeNum = 1,
            .iNodeNames = {"in"},
            .oNodeNum = 1,
            .oNodeNames = {"out"}};
}

inline ModelConfig configOf(const std::string& path, const char* inputs = "in",
                            const char* outputs = "out") {
    ModelConfig cfg;
    std::snprintf(cfg.ModelPath, sizeof cfg.ModelPath, "%s", path.c_str());
    std::snprintf(cfg.INodeList, sizeof cfg.INodeList, "%s", inputs);
    std::snprintf(cfg.ONodeList, sizeof cfg.ONodeList, "%s", outputs);
    return cfg;
}

}  // namespace zarn::test
