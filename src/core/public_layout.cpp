// Hosts are compiled against the public records, so no size and no offset may ever change.

#include <cstddef>

#include "zarn/zarn.h"

// True when `field` of `Record` starts at byte `offset`. `Record` is not a parameter: it is the
// alias declared by ZARN_LAYOUT, so AT works only inside that macro's arguments. AT(width, 8), for
// example, becomes offsetof(Record, width) == (8), evaluated while compiling. A renamed or removed
// field does not compile either, which catches changes that leave all the numbers alone.
#define AT(field, offset) (offsetof(Record, field) == (offset))

// Pins one record's size and the offsets of the listed fields; a mismatch stops the build and no
// code is generated. Each use opens its own namespace, such as layout_of_VRect, because a second
// `Record` alias for another type in the same scope would be an error. The name is pasted
// together, so `Type` must be a plain identifier without a qualifier. The offset checks must be
// joined with && into one condition, since a comma between them would start the message argument
// of static_assert. The macro ends with its closing brace, so uses take no semicolon.
#define ZARN_LAYOUT(Type, size, ...)             \
    namespace layout_of_##Type {                 \
        using Record = Type;                     \
        static_assert(sizeof(Record) == (size)); \
        static_assert(__VA_ARGS__);              \
    }

// The size alone would miss a swap: exchanging `width` and `height` keeps 128 bytes but fails the
// offsets. Fields that are not listed are guarded only by their neighbours and the total, and a
// change of type that keeps size and position passes. Records nest, so one change spreads:
// ZARNMaskInfo has `img` at 8, and 8 + 128 puts `refWidth` at 136; ZARNEstMotionProcParam holds
// two frames of 192, which puts `uiZoomRatio` at 384. The numbers fit targets with 8-byte
// pointers. A new public record needs its own entry here.
ZARN_LAYOUT(VImageF, 128,
            AT(format, 4) && AT(width, 8) && AT(height, 12) && AT(data, 16) && AT(stride, 48))
ZARN_LAYOUT(VRect, 16, AT(left, 0) && AT(top, 4) && AT(right, 8) && AT(bottom, 12))
ZARN_LAYOUT(VPointF, 8, AT(x, 0) && AT(y, 4))
ZARN_LAYOUT(ZARNPlatformParam, 8, AT(confPath, 0))
ZARN_LAYOUT(ZARNSessionParam, 16, AT(sessionName, 0) && AT(sessionType, 8))
ZARN_LAYOUT(ZARNClientParam, 40,
            AT(username, 0) && AT(dumpPath, 8) && AT(dumpPrefix, 16) && AT(debugLevel, 32))
ZARN_LAYOUT(ZARNRecord, 80,
            AT(user, 0) && AT(startNs, 8) && AT(costUs, 16) && AT(ability, 20) && AT(ret, 24) &&
                AT(dataNum, 28) && AT(dataKeys, 32) && AT(datas, 40) && AT(reserved, 48))
ZARN_LAYOUT(ZARNFaceInfo, 96,
            AT(faceID, 0) && AT(l, 4) && AT(t, 8) && AT(r, 12) && AT(b, 16) && AT(pntNum, 56) &&
                AT(keyPoints, 64))
ZARN_LAYOUT(ZARNObjInfo, 20, AT(type, 0) && AT(l, 4) && AT(t, 8) && AT(r, 12) && AT(b, 16))
ZARN_LAYOUT(ZARNMaskInfo, 160,
            AT(type, 0) && AT(img, 8) && AT(refWidth, 136) && AT(refHeight, 140) && AT(l, 144) &&
                AT(t, 148) && AT(r, 152) && AT(b, 156))
ZARN_LAYOUT(ZARNMotionFrame, 192,
            AT(srcImg, 0) && AT(timestamp, 128) && AT(adrcGain, 136) && AT(analogGain, 140) &&
                AT(attentArea, 144))
ZARN_LAYOUT(ZARNCommProcParam, 168, AT(srcImg, 0) && AT(uiZoomRatio, 128) && AT(devRotation, 132))
ZARN_LAYOUT(ZARNClsFaceProcParam, 184,
            AT(srcImg, 0) && AT(uiZoomRatio, 128) && AT(devRotation, 132) && AT(faceNum, 140) &&
                AT(faces, 144))
ZARN_LAYOUT(ZARNDetFacePoseProcParam, 184,
            AT(srcImg, 0) && AT(uiZoomRatio, 128) && AT(devRotation, 132) && AT(faceNum, 140) &&
                AT(faceBoxes, 144))
ZARN_LAYOUT(ZARNDetFaceOutlineProcParam, 192,
            AT(srcImg, 0) && AT(uiZoomRatio, 128) && AT(devRotation, 132) && AT(enHairline, 140) &&
                AT(faceNum, 144) && AT(faceBoxes, 152))
ZARN_LAYOUT(ZARNSegPortraitProcParam, 184,
            AT(srcImg, 0) && AT(uiZoomRatio, 128) && AT(devRotation, 132) && AT(objNum, 140) &&
                AT(objInfos, 144))
ZARN_LAYOUT(ZARNSegPortraitLipProcParam, 184,
            AT(srcImg, 0) && AT(uiZoomRatio, 128) && AT(devRotation, 132) && AT(procType, 136) &&
                AT(faceNum, 140) && AT(faces, 144))
ZARN_LAYOUT(ZARNSegMattingProcParam, 304,
            AT(srcImg, 0) && AT(segImg, 128) && AT(uiZoomRatio, 256) && AT(devRotation, 260) &&
                AT(segImgType, 268))
ZARN_LAYOUT(ZARNSegMattingPortraitProcParam, 208,
            AT(srcImg, 0) && AT(uiZoomRatio, 128) && AT(devRotation, 132) && AT(maskNum, 140) &&
                AT(masks, 144) && AT(objNum, 152) && AT(objInfos, 160) && AT(extraParam, 168))
ZARN_LAYOUT(ZARNDepBinoProcParam, 432,
            AT(masterImg, 0) && AT(deputyImg, 128) && AT(uiZoomRatio, 384) && AT(devRotation, 388))
ZARN_LAYOUT(ZARNEstMotionProcParam, 448,
            AT(masterFrame, 0) && AT(deputyFrame, 192) && AT(uiZoomRatio, 384) &&
                AT(devRotation, 388) && AT(originImgSize, 396) && AT(prevDeltaEvSafe, 404) &&
                AT(seamlessMode, 408))
ZARN_LAYOUT(ZARNTag, 48, AT(isValid, 0) && AT(type, 4) && AT(value, 8) && AT(score, 12))
ZARN_LAYOUT(ZARNTagData, 48, AT(isValid, 0) && AT(tagNum, 4) && AT(tags, 8))
ZARN_LAYOUT(ZARNObj, 64,
            AT(isValid, 0) && AT(type, 4) && AT(id, 8) && AT(score, 12) && AT(l, 16) && AT(t, 20) &&
                AT(r, 24) && AT(b, 28))
ZARN_LAYOUT(ZARNObjData, 48, AT(isValid, 0) && AT(objNum, 4) && AT(objs, 8))
ZARN_LAYOUT(ZARNMap, 56, AT(isValid, 0) && AT(rows, 8) && AT(cols, 12) && AT(data, 16))
ZARN_LAYOUT(ZARNMapData, 48, AT(isValid, 0) && AT(num, 4) && AT(maps, 8))
ZARN_LAYOUT(ZARNDepData, 176, AT(isValid, 0) && AT(depth, 16))
ZARN_LAYOUT(ZARNSegData, 168, AT(isValid, 0) && AT(segType, 4) && AT(mask, 8))
ZARN_LAYOUT(ZARNObjMask, 192,
            AT(isValid, 0) && AT(id, 8) && AT(kind, 12) && AT(l, 16) && AT(t, 20) && AT(r, 24) &&
                AT(b, 28) && AT(mask, 32))
ZARN_LAYOUT(ZARNObjSegData, 200,
            AT(isValid, 0) && AT(l, 8) && AT(t, 12) && AT(r, 16) && AT(b, 20) && AT(mask, 24) &&
                AT(objNum, 152) && AT(objMasks, 160))
ZARN_LAYOUT(ZARNFaceTag, 56, AT(isValid, 0) && AT(faceID, 4) && AT(tagNum, 8) && AT(tags, 16))
ZARN_LAYOUT(ZARNObjTagData, 48, AT(isValid, 0) && AT(faceNum, 4) && AT(faces, 8))
ZARN_LAYOUT(ZARNObjPts, 80,
            AT(isValid, 0) && AT(pntNum, 8) && AT(points, 16) && AT(scores, 24) &&
                AT(partNum, 32) && AT(partScores, 40))
ZARN_LAYOUT(ZARNObjPtsData, 48, AT(isValid, 0) && AT(faceNum, 4) && AT(keyPoints, 8))
ZARN_LAYOUT(ZARNFacePose, 52, AT(isValid, 0) && AT(roll, 8) && AT(yaw, 12) && AT(pitch, 16))
ZARN_LAYOUT(ZARNObjPoseData, 48, AT(isValid, 0) && AT(faceNum, 4) && AT(facePoses, 8))
