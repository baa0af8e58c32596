/*
 * Creates and frees the handle of the point tracker and fills its two image pyramids, one for each
 * frame of a pair. Initialisation checks the size, turns the criteria into limits and lays out the
 * level records and their pixels in one block. Pre-processing then points level 0 at the caller's
 * frames and builds each coarser level from the one before it. The state lives in the handle,
 * including the memory manager that its two blocks come from and go back to.
 */
#include "imgproc/nti_optical_flow.h"

#include <algorithm>
#include <memory>

#include "base/numeric.h"
#include "imgproc/nti_image.h"
#include "imgproc/nti_memory.h"
#include "imgproc/nti_optical_flow_handle.h"
#include "ntiBase/nti_log.h"
#include "ntiBase/nti_pyramid.h"

namespace zarn {
namespace {

constexpr const char* kAllocationTag = "olmuCV_3_1_43_11_ntiOpticalFlowInitV1";
constexpr int kDefaultMaxCount = 100;
constexpr int kLevelRowAlignment = 8;

// Each level that is to be halved must still have kNtiPyrDownMinSide pixels on its shorter side. A
// negative maxLevel skips the loop and can pass, so ntiOpticalFlowInitV1 tests for it separately.
bool holdsPyramid(VSize size, int maxLevel) {
    if (std::max(size.width, size.height) > kNtiMaxSide) {
        return false;
    }
    int side = std::min(size.width, size.height);
    for (int level = 0; level < maxLevel; ++level, side /= 2) {
        if (side < kNtiPyrDownMinSide) {
            return false;
        }
    }
    return side > 0;
}

/// The room for the levels 1 to maxLevel of one pyramid; halves are rounded up, so it is ample.
int levelBytesOf(VSize size, int maxLevel) {
    // createLevels rounds halves down, so its levels never outgrow these: a width of 101 counts as
    // 51 here and becomes 50 there, 56 bytes a row in both. Even at kNtiMaxSide two such sums come
    // to about 716 million, which an int holds.
    int bytes = 0;
    for (int level = 1; level <= maxLevel; ++level) {
        size = {(size.width + 1) / 2, (size.height + 1) / 2};
        bytes += roundUp(size.width, kLevelRowAlignment) * size.height;
    }
    return bytes;
}

// A limit that the type leaves out is replaced: type 2 with epsilon 0.03 gives maxCount 100 and
// epsilonSquared 0.0009, while type 1 gives epsilon 0. Both fields are written even for an unknown
// type, so the handle must be dropped when this returns false.
bool setCriteria(ntiOpticalFlowHandle& handle, const ntiTermCriteria& criteria) {
    handle.maxCount = criteria.type == kNtiTermEpsilon ? kDefaultMaxCount : criteria.maxCount;
    const float epsilon = criteria.type == kNtiTermCount ? 0 : criteria.epsilon;
    handle.epsilonSquared = epsilon * epsilon;
    return criteria.type >= kNtiTermCount && criteria.type <= kNtiTermBoth;
}

bool createLevels(ntiOpticalFlowHandle& handle, VSize size) {
    const int levelCount = handle.maxLevel + 1;
    const int levelBytes = levelBytesOf(size, handle.maxLevel);
    const int blockBytes = levelCount * static_cast<int>(sizeof(ntiFlowLevel)) + 2 * levelBytes;
    handle.levels = static_cast<ntiFlowLevel*>(
        ntiMemMgrAlloc(handle.memMgr, blockBytes, 0, 0, kAllocationTag, __LINE__));
    if (!handle.levels) {
        return false;
    }

    // Level 0 has its size from here on, but null pixels and stride 0 until pre-processing. The
    // loop below carries this same record along, which is how size and scale halve from level to
    // level.
    ntiFlowLevel level{.size = size};
    std::construct_at(handle.levels, level);
    // For 640x480 and maxLevel 2, levelBytes is 320 * 240 + 160 * 120 = 96000. The previous
    // frame's levels then start at pixel bytes 0 and 76800, the next frame's at 96000 and 172800.
    auto* pixels = reinterpret_cast<uint8_t*>(handle.levels + levelCount);
    for (int index = 1; index < levelCount; ++index) {
        level.previous = pixels;
        level.next = pixels + levelBytes;
        level.size = {level.size.width / 2, level.size.height / 2};
        level.stride = roundUp(level.size.width, kLevelRowAlignment);
        level.scale *= 0.5f;
        std::construct_at(handle.levels + index, level);
        pixels += level.stride * level.size.height;
    }
    return true;
}

int checkFrames(const ntiImage& previous, const ntiImage& next, VSize size) {
    // The loop works on copies, so the gray format set for the check does not reach the caller's
    // images.
    for (ntiImage frame : {previous, next}) {
        frame.format = kVIFormatGray;
        NTI_RETURN_IF_ERROR(ntiImageCheck(&frame));
        NTI_REQUIRE(frame.size() == size, kNtiInvalidParam,
                    "ntiOpticalFlowPreProcess: image is %dx%d, handle is for %dx%d\n", frame.width,
                    frame.height, size.width, size.height);
    }
    // A level record has a single stride that serves both frames.
    NTI_REQUIRE(previous.stride[0] == next.stride[0], kNtiInvalidParam,
                "ntiOpticalFlowPreProcess: unequal strides %d and %d\n", previous.stride[0],
                next.stride[0]);
    return kNtiOk;
}

/// The next multiple of 4 from `row` on, moved by `margin` and kept inside the image.
int bandEdge(int row, int margin, int height) {
    // The sum is 64-bit so that a row near INT32_MAX cannot overflow. At height 480, row 10 with
    // margin -8 gives 12 - 8 = 4, and row 30 with margin 8 gives 32 + 8 = 40.
    const int64_t aligned = (int64_t{row} + 3) & ~int64_t{3};
    return static_cast<int>(std::clamp<int64_t>(aligned + margin, 0, height));
}

}  // namespace

ntiOpticalFlowHandle* ntiOpticalFlowInitV1(int width, int height, int maxLevel,
                                           const ntiTermCriteria* criteria, int flags,
                                           void* memMgr) {
    NTI_REQUIRE(criteria, nullptr, "ntiOpticalFlowInitV1: criteria is NULL\n");
    NTI_REQUIRE(holdsPyramid({width, height}, maxLevel), nullptr,
                "ntiOpticalFlowInitV1: invalid size, width=%d, height=%d, maxLevel=%d\n", width,
                height, maxLevel);

    void* memory =
        ntiMemMgrAlloc(memMgr, sizeof(ntiOpticalFlowHandle), 0, 0, kAllocationTag, __LINE__);
    NTI_REQUIRE(memory, nullptr, "%s %d ptr=%p\n", __FILE__, __LINE__, memory);
    auto* handle =
        new (memory) ntiOpticalFlowHandle{.flags = flags, .maxLevel = maxLevel, .memMgr = memMgr};

    // Whichever test fails, levels is still null, and ntiOpticalFlowUnInitV1 accepts such a
    // half-built handle.
    if (maxLevel < 0 || !setCriteria(*handle, *criteria) ||
        !createLevels(*handle, {width, height})) {
        ntiOpticalFlowUnInitV1(handle);
        return nullptr;
    }
    return handle;
}

int ntiOpticalFlowUnInitV1(ntiOpticalFlowHandle* handle) {
    NTI_REQUIRE(handle, kNtiInvalidParam, "ntiOpticalFlowUnInitV1: invalid param, handle=%p\n",
                static_cast<void*>(nullptr));
    // The levels go first, because their address and the memory manager are read from the handle.
    if (handle->levels) {
        ntiMemMgrFree(handle->memMgr, handle->levels);
    }
    ntiMemMgrFree(handle->memMgr, handle);
    return kNtiOk;
}

int ntiOpticalFlowPreProcess(ntiOpticalFlowHandle* handle, const ntiImage* pSrcImg,
                             const ntiImage* pDstImg, int startRow, int endRow) {
    constexpr int kBandMargin = 8;  // rows of level 0

    NTI_REQUIRE(handle && pSrcImg && pDstImg, kNtiInvalidParam,
                "ntiOpticalFlowPreProcess: invalid param, handle=%p, pSrcImg=%p, pDstImg=%p\n",
                static_cast<void*>(handle), static_cast<const void*>(pSrcImg),
                static_cast<const void*>(pDstImg));
    ntiFlowLevel* levels = handle->levels;
    NTI_RETURN_IF_ERROR(checkFrames(*pSrcImg, *pDstImg, levels[0].size));

    // The keep flags spare only the levels from 1 on; level 0 moves to the new frames in any case.
    levels[0].previous = pSrcImg->data[0];
    levels[0].next = pDstImg->data[0];
    levels[0].stride = pSrcImg->stride[0];

    const int start = bandEdge(startRow, -kBandMargin, pSrcImg->height);
    const int end = bandEdge(endRow, kBandMargin, pSrcImg->height);
    // The order must ascend, since each level is reduced from the one just written. A band from 4
    // to 40 becomes rows 2 to 20 of level 1 and 1 to 10 of level 2.
    for (int level = 1; level <= handle->maxLevel; ++level) {
        const ntiFlowLevel& fine = levels[level - 1];
        const ntiFlowLevel& coarse = levels[level];
        if (!(handle->flags & kNtiFlowKeepPrevious)) {
            ntiPyrDownRows(fine.previousRows(), coarse.previousRows(), start >> level,
                           end >> level);
        }
        if (!(handle->flags & kNtiFlowKeepNext)) {
            ntiPyrDownRows(fine.nextRows(), coarse.nextRows(), start >> level, end >> level);
        }
    }
    return kNtiOk;
}

}  // namespace zarn
