#pragma once

// Pyramidal Lucas-Kanade tracking of points between two 8-bit gray frames.
//
// Make one handle per image size. For each pair of frames, pre-process and then track as often as
// needed; the frames must stay alive until the last tracking call, since they serve as level 0.

#include <cstdint>

#include "ntiBase/nti_types.h"

namespace zarn {

enum ntiTermType {
    kNtiTermCount = 1,
    kNtiTermEpsilon = 2,  ///< but at most 100 iterations
    kNtiTermBoth = 3,
};

/// When the iterations on one pyramid level end.
struct ntiTermCriteria {
    int32_t type = 0;  ///< an ntiTermType
    int32_t maxCount = 0;
    float epsilon = 0;  ///< the length of the last step, in pixels of the level
};

enum ntiOpticalFlowFlag {
    kNtiFlowKeepPrevious = 1,  ///< pre-processing leaves the previous frame's levels as they are
    kNtiFlowKeepNext = 2,      ///< the same for the next frame
    kNtiFlowUseEstimates = 4,  ///< the search starts at featuresB, not at featuresA
};

/// The tracker's own result codes.
enum ntiOpticalFlowResult {
    kNtiFlowNullPoints = -1,
    kNtiFlowBadSetting = -2,
    kNtiFlowNoMemory = -5,
};

struct ntiOpticalFlowHandle;

/// A handle for pyramids with the levels 0 to `maxLevel`. Null when memory is short, the criteria
/// are unusable, or the image has less than 2^(maxLevel + 1) pixels in a direction.
ntiOpticalFlowHandle* ntiOpticalFlowInitV1(int width, int height, int maxLevel,
                                           const ntiTermCriteria* criteria, int flags,
                                           void* memMgr);

int ntiOpticalFlowUnInitV1(ntiOpticalFlowHandle* handle);

/// Builds the pyramids of the previous (`pSrcImg`) and the next frame (`pDstImg`) over the rows
/// [startRow, endRow) and a margin. Both frames have the handle's size and the same stride; plane 0
/// is taken as gray whatever the format. Returns 0 or 3.
int ntiOpticalFlowPreProcess(ntiOpticalFlowHandle* handle, const ntiImage* pSrcImg,
                             const ntiImage* pDstImg, int startRow, int endRow);

/// Finds `featuresA` of the previous frame in the next one, by windows that reach `s32WinSizeH`
/// columns and `s32WinSizeV` rows to either side. `status` (1 tracked, 0 lost) and `error` may be
/// null. A lost point's entry in `featuresB` is where its search began.
///
/// The work stops as soon as six tracked points are out of reach; the points that remain are left
/// where their search would have begun, with status 1.
///
/// Returns 0, an ntiOpticalFlowResult, or 3 when no frames have been pre-processed.
int ntiOpticalFlowPyrLK_u8c1(const ntiOpticalFlowHandle* handle, const VPointF* featuresA,
                             VPointF* featuresB, int count, int s32WinSizeH, int s32WinSizeV,
                             uint8_t* status, float* error, int reserved = 0);

}  // namespace zarn
