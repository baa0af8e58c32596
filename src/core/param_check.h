#pragma once

// What every request must meet before its run step sees it: the images that the ability reads are
// well formed, no count is negative, and no array with a positive count is null. Each check returns
// 0, or 3 after logging the reason. Formats, rotations and boxes are the algorithm's to judge.

#include <cstdint>

#include "zarn/zarn.h"

namespace zarn {

int checkProcParam(const ZARNCommProcParam& param);
int checkProcParam(const ZARNClsFaceProcParam& param);
int checkProcParam(const ZARNDetFacePoseProcParam& param);
int checkProcParam(const ZARNDetFaceOutlineProcParam& param);
int checkProcParam(const ZARNSegPortraitProcParam& param);
int checkProcParam(const ZARNSegPortraitLipProcParam& param);
int checkProcParam(const ZARNSegMattingProcParam& param);
int checkProcParam(const ZARNSegMattingPortraitProcParam& param);
int checkProcParam(const ZARNDepBinoProcParam& param);
int checkProcParam(const ZARNEstMotionProcParam& param);

/// The mask that counts for a type, which is the last of that type; null when there is none.
const ZARNMaskInfo* findMask(const ZARNSegMattingPortraitProcParam& param, ZARNMaskType type);

}  // namespace zarn
