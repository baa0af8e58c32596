#include "algo/mod/compiled_models.h"

#include <algorithm>
#include <cassert>

namespace zarn {

ModelDesc describeCompiledModel(const char* name, Inference inference,
                                std::span<const uint8_t> file,
                                std::initializer_list<const char*> outputs) {
    ModelDesc desc{.inference = static_cast<uint32_t>(inference),
                   .powerMode = 1,
                   .frequency = 30,
                   .threadNum = 1,
                   .modelSize = file.size(),
                   .modelBuff = file.data(),
                   .modelName = name,
                   .sessionName = inference == Inference::kFloat ? "cpu_float" : "cpu_int8",
                   .iNodeNum = 1,
                   .iNodeNames = {"data"},
                   .oNodeNum = static_cast<int32_t>(outputs.size())};
    assert(outputs.size() <= std::size(desc.oNodeNames));
    std::ranges::copy(outputs, desc.oNodeNames);
    return desc;
}

}  // namespace zarn
