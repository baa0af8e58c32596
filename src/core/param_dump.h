#pragma once

// The request records as JSON. Each function adds one node, named after the record, under `parent`.
// An image is dumped through the default debugger and stands in the node as its file's name. The
// records come unchecked: any count, array or image may be bad.

#include <cstdint>

#include "qel/json_writer.h"
#include "zarn/zarn.h"

namespace zarn {

using JsonNode = qel::JsonWriter::Node;

void dumpCommProcParam(uint32_t id, JsonNode* parent, const ZARNCommProcParam& param);
void dumpClsFaceProcParam(uint32_t id, JsonNode* parent, const ZARNClsFaceProcParam& param);
void dumpDetFaceOutlineProcParam(uint32_t id, JsonNode* parent,
                                 const ZARNDetFaceOutlineProcParam& param);
void dumpDetFacePoseProcParam(uint32_t id, JsonNode* parent, const ZARNDetFacePoseProcParam& param);
void dumpSegPortraitProcParam(uint32_t id, JsonNode* parent, const ZARNSegPortraitProcParam& param);
void dumpSegMattingProcParam(uint32_t id, JsonNode* parent, const ZARNSegMattingProcParam& param);
void dumpSegMattingPortraitProcParam(uint32_t id, JsonNode* parent,
                                     const ZARNSegMattingPortraitProcParam& param);
void dumpEstMotionProcParam(uint32_t id, JsonNode* parent, const ZARNEstMotionProcParam& param);
void dumpDepBinoProcParam(uint32_t id, JsonNode* parent, const ZARNDepBinoProcParam& param);
void dumpSegPortraitLipProcParam(uint32_t id, JsonNode* parent,
                                 const ZARNSegPortraitLipProcParam& param);

}  // namespace zarn
