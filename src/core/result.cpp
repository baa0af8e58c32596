/*
 * Builds and keeps the records of a ResultSet. A typed creator checks its sizes, notes a negative
 * one through fail() and returns null; otherwise create() puts a zero-filled record under the key.
 * The first failure stays in mStatus, so a caller can make several records and look at the status
 * once. The set owns the records: pointers from the creators, getData() and collect() end with the
 * set, or when their key is created again.
 */
#include "core/result.h"

#include <algorithm>

#include "base/check.h"

namespace zarn {
namespace {

// Zero passes, so an empty image gives a record with an empty plane rather than a failure.
bool isSized(const ResImageInfo& info) {
    return info.width >= 0 && info.height >= 0 && info.stride >= 0;
}

}  // namespace

template <typename Data, typename... Sizes>
typename Data::Record* ResultSet::create(uint32_t key, const Sizes&... sizes) {
    // This keeps keys unique, so getData() has at most one match. The old record is freed here,
    // and the new one goes to the end of the order in which collect() lists them.
    std::erase_if(mEntries, [key](const Entry& entry) { return entry.key == key; });
    // The record lives on the heap, so its address holds when a later creator makes mEntries grow.
    ResData& data = *mEntries.emplace_back(Entry{key, std::make_unique<Data>(sizes...)}).data;
    if (!data.hasBlock()) {
        // The record without arrays stays in the set and is still returned, so the caller gets a
        // non-null pointer and must go by status().
        fail(HBXResultNoMemory);
    }
    return static_cast<typename Data::Record*>(data.getData());
}

std::nullptr_t ResultSet::fail(int code) {
    // A 3 noted first is not overwritten by a later 5.
    if (mStatus == HBXResultSuccess) {
        mStatus = code;
    }
    return nullptr;
}

ZARNTagData* ResultSet::createTagData(uint32_t key, int32_t tagNum) {
    ZARN_REQUIRE(tagNum >= 0, fail(HBXResultInvalidParam), "tag data error, tagnum: %d", tagNum);
    return create<TagResData>(key, tagNum);
}

ZARNObjData* ResultSet::createObjData(uint32_t key, int32_t objNum) {
    ZARN_REQUIRE(objNum >= 0, fail(HBXResultInvalidParam), "obj data error, objnum: %d", objNum);
    return create<ObjResData>(key, objNum);
}

ZARNMapData* ResultSet::createMapData(uint32_t key, const MapInfo& info) {
    // The fields are tested one by one because MapResData adds two of them: rows -3 and cols 5
    // would pass there as 2 floats.
    ZARN_REQUIRE(info.num >= 0 && info.cols >= 0 && info.rows >= 0, fail(HBXResultInvalidParam),
                 "map data error, num: %d, cols: %d, row: %d", info.num, info.cols, info.rows);
    return create<MapResData>(key, info);
}

ZARNDepData* ResultSet::createDepData(uint32_t key, const ResImageInfo& info) {
    ZARN_REQUIRE(isSized(info), fail(HBXResultInvalidParam),
                 "dep data error, width: %d, height: %d, stride: %d", info.width, info.height,
                 info.stride);
    return create<DepResData>(key, info);
}

ZARNSegData* ResultSet::createSegData(uint32_t key, const ResImageInfo& info) {
    ZARN_REQUIRE(isSized(info), fail(HBXResultInvalidParam),
                 "seg info error, width: %d, height: %d, stride: %d", info.width, info.height,
                 info.stride);
    return create<SegResData>(key, info);
}

ZARNObjSegData* ResultSet::createObjSegData(uint32_t key, const ResImageInfo& mask, int32_t objNum,
                                            const ResImageInfo& objMask) {
    // One test covers both images and the count. When it fails, create() is not reached, so an
    // earlier record under the key stays as it was.
    if (!isSized(mask) || !isSized(objMask) || objNum < 0) {
        ZARN_LOGD(
            "seg info error, mskwidth: %d, mskheight: %d, mskstride: %d, segwidth: %d, "
            "segheight: %d, segstride: %d, objnum: %d",
            mask.width, mask.height, mask.stride, objMask.width, objMask.height, objMask.stride,
            objNum);
        return fail(HBXResultInvalidParam);
    }
    return create<ObjSegResData>(key, mask, objNum, objMask);
}

ZARNObjTagData* ResultSet::createObjTagData(uint32_t key, int32_t faceNum, int32_t tagNum) {
    ZARN_REQUIRE(faceNum >= 0 && tagNum >= 0, fail(HBXResultInvalidParam),
                 "obj tag data error, facenum: %d, tagnum: %d", faceNum, tagNum);
    return create<ObjTagResData>(key, faceNum, tagNum);
}

ZARNObjPtsData* ResultSet::createObjPntsData(uint32_t key, int32_t faceNum, const PtsInfo& info) {
    ZARN_REQUIRE(faceNum >= 0 && info.partNum >= 0 && info.pntNum >= 0, fail(HBXResultInvalidParam),
                 "obj pts data error, facenum: %d, partnum: %d, pntnum: %d", faceNum, info.partNum,
                 info.pntNum);
    return create<ObjPntsResData>(key, faceNum, info);
}

ZARNObjPoseData* ResultSet::createObjPoseData(uint32_t key, int32_t faceNum) {
    ZARN_REQUIRE(faceNum >= 0, fail(HBXResultInvalidParam), "obj pose data error, facenum: %d",
                 faceNum);
    return create<ObjPoseResData>(key, faceNum);
}

void* ResultSet::getData(uint32_t key) const {
    const auto found = std::ranges::find(mEntries, key, &Entry::key);
    ZARN_REQUIRE(found != mEntries.end(), nullptr, "cannot find result for dataKey 0x%08x", key);
    return found->data->getData();
}

void ResultSet::collect(std::vector<uint32_t>& keys, std::vector<void*>& datas) const {
    keys.clear();
    datas.clear();
    // Reserved first, so that the two stay parallel when memory runs out.
    keys.reserve(mEntries.size());
    datas.reserve(mEntries.size());
    for (const Entry& entry : mEntries) {
        keys.push_back(entry.key);
        datas.push_back(entry.data->getData());
    }
}

}  // namespace zarn
