/*
 * Builds the records of the embedded models and loads int8 models under a check of their buffers.
 * Each ZARN_COMPILED_MODEL line defines a getter that calls describeCompiledModel once and keeps
 * the result in a static, so callers can hold on to the reference. The record points to the
 * embedded bytes and does not own them.
 */
#include "algo/mod/compiled_models.h"

#include <algorithm>
#include <cassert>

#include "algo/base/net_contract.h"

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
    // A build with NDEBUG drops this assert, so a new model must keep within the room of
    // oNodeNames.
    assert(outputs.size() <= std::size(desc.oNodeNames));
    std::ranges::copy(outputs, desc.oNodeNames);
    return desc;
}

int loadInt8Model(Net& net, const ModelDesc& desc, std::initializer_list<int> valueCounts) {
    ZARN_RETURN_IF_ERROR(net.load(desc));
    int fit = expectInput(net, 0, kRgbBytes);
    // Count i is for output i, and the first misfit ends the loop. Outputs beyond the list go
    // unchecked: {2} looks at output 0 alone.
    for (int i = 0; i < std::ssize(valueCounts) && fit == HBXResultSuccess; ++i) {
        fit = expectOutput(net, i, {.types = kInt8, .elements = atLeast(valueCounts.begin()[i])});
    }
    if (fit != HBXResultSuccess) {
        net.unload();
    }
    return fit;
}

// Decoders address outputs by position, so the order of the names matters: decode4Angle reads
// these as four pairs, each a regression followed by its classes.
ZARN_COMPILED_MODEL(FaceDet4Angle, Inference::kInt8, "conv2d/121", "conv2d/125", "conv2d/120",
                    "conv2d/124", "conv2d/119", "conv2d/123", "conv2d/118", "conv2d/122");
ZARN_COMPILED_MODEL(FaceVerify1Angle, Inference::kInt8, "cls_1_fc1");
ZARN_COMPILED_MODEL(FaceVerify4Angle, Inference::kInt8, "cls_1_fc1");
ZARN_COMPILED_MODEL(HeadVerify4Angle, Inference::kInt8, "cls_1_fc1");
ZARN_COMPILED_MODEL(BodyVerify4Angle, Inference::kInt8, "cls_1_fc1");
ZARN_COMPILED_MODEL(FaceRoll4Angle, Inference::kInt8, "conv2d/72", "conv2d/73", "conv2d/74",
                    "conv2d/75", "conv2d/87", "conv2d/90", "conv2d/93");
ZARN_COMPILED_MODEL(FaceRoll1Angle, Inference::kInt8, "reg_roll_fc2");
ZARN_COMPILED_MODEL(FacePoseMask, Inference::kInt8, "fc_cls_output", "reg_1_fc2", "reg_2_fc2",
                    "reg_3_fc2", "reg_4_fc2", "fc_cls_mask_output");

}  // namespace zarn
