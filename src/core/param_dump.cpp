/*
 * Writes request records into a JSON tree for debugging. For each record newRequestNode opens a
 * node and fills the shared members, then the set helpers add what is particular to it. If the
 * node cannot be created, the function adds nothing and dumps no image. Since the input is
 * unchecked, loops over host arrays test the pointer as well as the count.
 */
#include "core/param_dump.h"

#include <iterator>
#include <string>

#include "algo/base/dump.h"
#include "algo/base/records.h"
#include "base/check.h"

namespace zarn {
namespace {

using Json = qel::JsonWriter;

/// The record's node with the members that all requests have, or null.
template <typename Request>
JsonNode* newRequestNode(JsonNode* parent, const char* name, uint32_t id, const Request& param) {
    // `Request` can be any record that has `uiZoomRatio` and `devRotation` members. Callers must
    // test the result before they add to it.
    JsonNode* const node = Json::newNode(parent, name);
    ZARN_REQUIRE(node, nullptr, "qel::JsonWriter::newNode failed!");
    // The cast keeps the bits, so an id with its top bit set appears as a negative number:
    // 0x80000001 is written as -2147483647.
    Json::setIntSubNode(node, "ability", static_cast<int32_t>(id));
    Json::setFloatSubNode(node, "uiZoomRatio", param.uiZoomRatio);
    Json::setIntSubNode(node, "devRotation", param.devRotation);
    return node;
}

// The key and the dump's name are separate because keys repeat: both motion frames store their
// image under "srcImg", while their dumps are named after the frames.
void setImage(JsonNode* node, const std::string& key, const VImageF& image,
              const std::string& dumpName) {
    Json::setStringSubNode(node, key,
                           qel::Default::getDebugger().dumpImage(dumpName, image, false));
}

// For images whose key is already unique within the request, so that it can name the dump too.
void setImage(JsonNode* node, const std::string& key, const VImageF& image) {
    setImage(node, key, image, key);
}

void setBox(JsonNode* node, const std::string& key, const VRect& box) {
    // Readers of the dump depend on this order: left, top, right, bottom.
    const int32_t edges[] = {box.left, box.top, box.right, box.bottom};
    Json::setIntSubArray(node, key, edges, std::size(edges));
}

void setFaceBoxes(JsonNode* node, int faceNum, const VRect* faceBoxes) {
    // The count is written as the host gave it, even when negative or without an array, so the
    // dump shows the bad value. The loop then adds no boxes.
    Json::setIntSubNode(node, "faceNum", faceNum);
    for (int i = 0; faceBoxes && i < faceNum; ++i) {
        setBox(node, numbered("face", i), faceBoxes[i]);
    }
}

void setFaces(JsonNode* node, int faceNum, const ZARNFaceInfo* faces) {
    Json::setIntSubNode(node, "faceNum", faceNum);
    for (int i = 0; faces && i < faceNum; ++i) {
        const ZARNFaceInfo& face = faces[i];
        // The first face has the plain key "faceID"; only the later ones carry their index.
        Json::setIntSubNode(node, i == 0 ? "faceID" : numbered("faceID_", i), face.faceID);
        setBox(node, numbered("face_", i), boxOf(face));
        // The test for a positive `pntNum` must stay: a negative one would become a huge size_t in
        // the product below.
        if (face.keyPoints && face.pntNum > 0) {
            // The points are written as one flat array with two floats for each, so 5 points give
            // 10 numbers. Starting from size_t{2} makes the product size_t, so a large `pntNum`
            // cannot overflow an int.
            Json::setFloatSubArray(node, numbered("keyPoint", i),
                                   reinterpret_cast<const float*>(face.keyPoints),
                                   size_t{2} * face.pntNum);
        }
    }
}

/// The objects and the frame of the two portrait requests, which spell their keys differently.
template <typename Request>
void setPortrait(JsonNode* node, const Request& param, const char* typeKey, const char* boxKey) {
    Json::setIntSubNode(node, "objNum", param.objNum);
    for (int i = 0; param.objInfos && i < param.objNum; ++i) {
        const ZARNObjInfo& object = param.objInfos[i];
        Json::setIntSubNode(node, numbered(typeKey, i), object.type);
        setBox(node, numbered(boxKey, i), boxOf(object));
    }
    // Without a first plane the "srcImg" key is left out altogether and nothing is dumped.
    if (param.srcImg.data[0]) {
        setImage(node, "srcImg", param.srcImg);
    }
}

// Every mask is written, including duplicates and types that the checks pass over, so the dump
// shows all that the host sent.
void setMasks(JsonNode* node, int maskNum, const ZARNMaskInfo* masks) {
    Json::setIntSubNode(node, "maskNum", maskNum);
    for (int i = 0; masks && i < maskNum; ++i) {
        const std::string name = numbered("msk_", i);
        Json::setIntSubNode(node, name + "_type", masks[i].type);
        // A mask without pixels still leaves its type in the node. With pixels, the key ends in
        // "_img" but the dump is named by the shorter `name`.
        if (masks[i].img.data[0]) {
            setImage(node, name + "_img", masks[i].img, name);
        }
    }
}

/// False when the frame's node cannot be created.
bool addFrame(JsonNode* parent, const char* name, const ZARNMotionFrame& frame) {
    JsonNode* const node = Json::newNode(parent, name);
    if (!node) {
        return false;
    }
    // Passing the frame's name keeps the master's and the deputy's dumps apart.
    setImage(node, "srcImg", frame.srcImg, name);
    Json::setLongSubNode(node, "timestamp", frame.timestamp);
    Json::setFloatSubNode(node, "adrcGain", frame.adrcGain);
    Json::setFloatSubNode(node, "analogGain", frame.analogGain);
    Json::setIntSubArray(node, "attentArea", frame.attentArea, std::size(frame.attentArea));
    return true;
}

}  // namespace

void dumpCommProcParam(uint32_t id, JsonNode* parent, const ZARNCommProcParam& param) {
    if (JsonNode* const node = newRequestNode(parent, "ZARNCommProcParam", id, param)) {
        setImage(node, "srcImg", param.srcImg);
    }
}

void dumpClsFaceProcParam(uint32_t id, JsonNode* parent, const ZARNClsFaceProcParam& param) {
    if (JsonNode* const node = newRequestNode(parent, "ZARNClsFaceProcParam", id, param)) {
        setFaces(node, param.faceNum, param.faces);
        setImage(node, "srcImg", param.srcImg);
    }
}

void dumpDetFaceOutlineProcParam(uint32_t id, JsonNode* parent,
                                 const ZARNDetFaceOutlineProcParam& param) {
    if (JsonNode* const node = newRequestNode(parent, "ZARNDetFaceOutlineProcParam", id, param)) {
        Json::setIntSubNode(node, "enHairline", param.enHairline);
        setFaceBoxes(node, param.faceNum, param.faceBoxes);
        setImage(node, "srcImg", param.srcImg);
    }
}

void dumpDetFacePoseProcParam(uint32_t id, JsonNode* parent,
                              const ZARNDetFacePoseProcParam& param) {
    if (JsonNode* const node = newRequestNode(parent, "ZARNDetFacePoseProcParam", id, param)) {
        setFaceBoxes(node, param.faceNum, param.faceBoxes);
        setImage(node, "srcImg", param.srcImg);
    }
}

void dumpSegPortraitProcParam(uint32_t id, JsonNode* parent,
                              const ZARNSegPortraitProcParam& param) {
    if (JsonNode* const node = newRequestNode(parent, "ZARNSegPortraitProcParam", id, param)) {
        // These keys are all lower case, unlike those of dumpSegMattingPortraitProcParam. JSON
        // keys are case-sensitive, so merging the spellings would break whoever reads either one.
        setPortrait(node, param, "objtype_", "objbox_");
    }
}

void dumpSegMattingProcParam(uint32_t id, JsonNode* parent, const ZARNSegMattingProcParam& param) {
    if (JsonNode* const node = newRequestNode(parent, "ZARNSegMattingProcParam", id, param)) {
        Json::setIntSubNode(node, "segImgType", param.segImgType);
        setImage(node, "srcImg", param.srcImg);
        setImage(node, "segImg", param.segImg);
    }
}

void dumpSegMattingPortraitProcParam(uint32_t id, JsonNode* parent,
                                     const ZARNSegMattingPortraitProcParam& param) {
    if (JsonNode* const node =
            newRequestNode(parent, "ZARNSegMattingPortraitProcParam", id, param)) {
        setPortrait(node, param, "objType_", "objBox_");
        setMasks(node, param.maskNum, param.masks);
    }
}

void dumpEstMotionProcParam(uint32_t id, JsonNode* parent, const ZARNEstMotionProcParam& param) {
    if (JsonNode* const node = newRequestNode(parent, "ZARNEstMotionProcParam", id, param)) {
        // The element count comes from the member's array type, so this must remain an array and
        // not become a pointer.
        Json::setIntSubArray(node, "originImgSize", param.originImgSize,
                             std::size(param.originImgSize));
        Json::setFloatSubNode(node, "prevDeltaEvSafe", param.prevDeltaEvSafe);
        Json::setIntSubNode(node, "seamlessMode", param.seamlessMode);
        // The deputy is tried only after the master has succeeded. On failure the request's node
        // stays, with the members added so far.
        if (!addFrame(node, "masterFrame", param.masterFrame)) {
            ZARN_LOGE("create masterNode failed!");
        } else if (!addFrame(node, "deputyFrame", param.deputyFrame)) {
            ZARN_LOGE("create deputyNode failed!");
        }
    }
}

void dumpDepBinoProcParam(uint32_t id, JsonNode* parent, const ZARNDepBinoProcParam& param) {
    // This request has two images and no "srcImg"; each key also names its dump.
    if (JsonNode* const node = newRequestNode(parent, "ZARNDepBinoProcParam", id, param)) {
        setImage(node, "masterImg", param.masterImg);
        setImage(node, "deputyImg", param.deputyImg);
    }
}

void dumpSegPortraitLipProcParam(uint32_t id, JsonNode* parent,
                                 const ZARNSegPortraitLipProcParam& param) {
    if (JsonNode* const node = newRequestNode(parent, "ZARNSegPortraitLipProcParam", id, param)) {
        Json::setIntSubNode(node, "procType", param.procType);
        // Faces are written before the image, so the count and boxes are in the node even if the
        // image has no usable pixels.
        setFaces(node, param.faceNum, param.faces);
        setImage(node, "srcImg", param.srcImg);
    }
}

}  // namespace zarn
