/*
 * Lays out public result records, each in a single zero-filled heap block. A constructor adds up
 * the bytes of its arrays and planes, calls allocate() once, then cuts the block into consecutive
 * areas with take() and takeImage() and stores their addresses in mData. take() does not check
 * bounds, so the areas must add up to the size that was asked for, in an order that keeps them
 * aligned. When allocate() fails, the constructor returns before it touches mData, so counts stay
 * 0 beside null pointers.
 */
#include "core/res_data.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <span>

#include "base/check.h"
#include "base/numeric.h"

namespace zarn {
namespace {

/// Algorithms and hosts address a record's memory with 32-bit sizes.
constexpr uint64_t kMaxBlockSize = std::numeric_limits<int32_t>::max();

/// Areas are padded so that each one starts at a multiple of this.
constexpr uint64_t kAreaAlignment = 8;

/// The bytes of `count` elements. Exact up to kMaxBlockSize; a larger size stays larger, and small
/// enough for a few of them to be added up.
uint64_t bytesOf(int32_t count, uint64_t elementSize) {
    // Capping elementSize first keeps the 64-bit product from wrapping, as it stays below 2^62. So
    // 3 elements of 20 bytes give 60, while 2 of 2^31 - 1 bytes give 2^31, one more than
    // allocate() accepts. A count of 0 gives 0 whatever the element size; a negative count must be
    // refused earlier, since it turns unsigned here.
    return std::min(count * std::min(elementSize, kMaxBlockSize + 1), kMaxBlockSize + 1);
}

uint64_t planeBytes(const ResImageInfo& info) {
    return bytesOf(info.height, info.stride);
}

// For example, 50 bytes become 56. A capped size of 2^31 is already a multiple of 8, so it stays
// too large for allocate().
uint64_t paddedPlaneBytes(const ResImageInfo& info) {
    return roundUp(planeBytes(info), kAreaAlignment);
}

/// The number of floats in the padded area for `count` of them.
uint64_t paddedFloats(int32_t count) {
    return roundUp<uint64_t>(count, kAreaAlignment / sizeof(float));
}

}  // namespace

ResData::~ResData() {
    std::free(mBuff);
}

bool ResData::allocate(uint64_t size) {
    mSize = size;
    // A size above the limit skips calloc and leaves mBuff null, so it ends in the same failure as
    // running out of memory.
    if (size <= kMaxBlockSize) {
        // An empty array still has an address.
        mBuff = static_cast<std::byte*>(std::calloc(std::max<uint64_t>(size, 1), 1));
    }
    ZARN_REQUIRE(mBuff, false, "malloc failed!");
    return true;
}

VImageF ResData::takeImage(const ResImageInfo& info, uint64_t bytes) {
    // Sets the first plane alone. `bytes` may exceed height times stride; the rest is padding that
    // aligns the next area.
    return {.format = info.format,
            .width = info.width,
            .height = info.height,
            .data = {take<uint8_t>(bytes)},
            .stride = {info.stride}};
}

MapResData::MapResData(const MapInfo& info) {
    // The sum, not the product: hosts rely on it.
    const uint64_t floatNum = int64_t{info.rows} + info.cols;
    // The ZARNMap headers come first, then the floats, map after map. With rows 3 and cols 4 a map
    // has 7 floats, so its data starts 28 bytes after that of the map before it.
    if (!allocate(bytesOf(info.num, sizeof(ZARNMap) + floatNum * sizeof(float)))) {
        return;
    }
    mData = {.num = info.num, .maps = take<ZARNMap>(info.num)};
    for (int i = 0; i < info.num; ++i) {
        mData.maps[i] = {.rows = info.rows, .cols = info.cols, .data = take<float>(floatNum)};
        ZARN_LOGD("mData %p maps %p maps[%d].data %p", getData(), mData.maps, i,
                  mData.maps[i].data);
    }
}

TagResData::TagResData(int32_t tagNum) {
    if (!allocate(bytesOf(tagNum, sizeof(ZARNTag)))) {
        return;
    }
    mData = {.tagNum = tagNum, .tags = take<ZARNTag>(tagNum)};
    ZARN_LOGD("mData %p tag %p tagNum %d", getData(), mData.tags, tagNum);
}

ObjResData::ObjResData(int32_t objNum) {
    if (!allocate(bytesOf(objNum, sizeof(ZARNObj)))) {
        return;
    }
    mData = {.objNum = objNum, .objs = take<ZARNObj>(objNum)};
    ZARN_LOGD("mData %p objs %p objNum %d", getData(), mData.objs, objNum);
}

DepResData::DepResData(const ResImageInfo& info) {
    if (!allocate(planeBytes(info))) {
        return;
    }
    mData.depth = takeImage(info, mSize);
    ZARN_LOGD("mData %p depth.data %p", getData(), mData.depth.data[0]);
}

SegResData::SegResData(const ResImageInfo& info) {
    if (!allocate(planeBytes(info))) {
        return;
    }
    mData.mask = takeImage(info, mSize);
    ZARN_LOGD("mData %p mask.data %p", getData(), mData.mask.data[0]);
}

ObjSegResData::ObjSegResData(const ResImageInfo& mask, int32_t objNum,
                             const ResImageInfo& objMask) {
    const uint64_t maskBytes = paddedPlaneBytes(mask);
    const uint64_t objBytes = paddedPlaneBytes(objMask);
    // Neither term exceeds 2^31, so the sum cannot wrap. The whole mask is padded because the
    // ZARNObjMask headers, which hold plane pointers, follow it directly; the object planes come
    // after the headers in index order.
    if (!allocate(maskBytes + bytesOf(objNum, sizeof(ZARNObjMask) + objBytes))) {
        return;
    }
    mData.mask = takeImage(mask, maskBytes);
    mData.objNum = objNum;
    mData.objMasks = take<ZARNObjMask>(objNum);
    for (ZARNObjMask& object : std::span(mData.objMasks, objNum)) {
        object.mask = takeImage(objMask, objBytes);
    }
    ZARN_LOGD("mData %p mask.data %p objBoxes %p", getData(), mData.mask.data[0], mData.objMasks);
}

ObjTagResData::ObjTagResData(int32_t faceNum, int32_t tagNum) {
    // The inner size may be the capped 2^31. Adding the header keeps it over the limit, so the
    // outer call yields a size that is refused for one face or more, and 0 for none.
    if (!allocate(bytesOf(faceNum, sizeof(ZARNFaceTag) + bytesOf(tagNum, sizeof(ZARNTag))))) {
        return;
    }
    mData = {.faceNum = faceNum, .faces = take<ZARNFaceTag>(faceNum)};
    for (ZARNFaceTag& face : std::span(mData.faces, faceNum)) {
        face.tags = take<ZARNTag>(tagNum);
    }
    ZARN_LOGD("mData %p tag %p faceNum %d tagNum %d", getData(), mData.faces, faceNum, tagNum);
}

ObjPntsResData::ObjPntsResData(int32_t faceNum, const PtsInfo& info) {
    // Padding changes the room, not the counts: with 5 points and 3 parts a face gets 6 and 4
    // floats, 40 bytes, while pntNum and partNum stay 5 and 3.
    const uint64_t scoreNum = paddedFloats(info.pntNum);
    const uint64_t partScoreNum = paddedFloats(info.partNum);
    const uint64_t faceBytes = sizeof(ZARNObjPts) + bytesOf(info.pntNum, sizeof(VPointF)) +
                               (scoreNum + partScoreNum) * sizeof(float);
    if (!allocate(bytesOf(faceNum, faceBytes))) {
        return;
    }
    mData.keyPoints = take<ZARNObjPts>(faceNum);
    for (int i = 0; i < faceNum; ++i) {
        ZARNObjPts& face = mData.keyPoints[i];
        face.pntNum = info.pntNum;
        face.points = take<VPointF>(info.pntNum);
        face.scores = take<float>(scoreNum);
        face.partNum = info.partNum;
        face.partScores = take<float>(partScoreNum);
        ZARN_LOGD("face[%d] points %p scores %p partScores %p", i, face.points, face.scores,
                  face.partScores);
    }
    ZARN_LOGD("mData %p size %ld keyPoints %p faceNum %d", getData(), static_cast<long>(mSize),
              mData.keyPoints, faceNum);
}

ObjPoseResData::ObjPoseResData(int32_t faceNum) {
    if (!allocate(bytesOf(faceNum, sizeof(ZARNFacePose)))) {
        return;
    }
    mData.facePoses = take<ZARNFacePose>(faceNum);
    ZARN_LOGD("mData %p size %ld facePoses %p faceNum %d", getData(), static_cast<long>(mSize),
              mData.facePoses, faceNum);
}

}  // namespace zarn
