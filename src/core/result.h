#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/res_data.h"

namespace zarn {

/// The results of one process call, each under its data key. Its address is the result handle.
class ResultSet {
public:
    // Each creator makes a zero-filled record of the given capacity, in place of any earlier one
    // under the key. A negative size gives null, and a block that cannot be had a record without
    // arrays; status() remembers both, so a run step need not test what it gets.
    ZARNTagData* createTagData(uint32_t key, int32_t tagNum);
    ZARNObjData* createObjData(uint32_t key, int32_t objNum);
    ZARNMapData* createMapData(uint32_t key, const MapInfo& info);
    ZARNDepData* createDepData(uint32_t key, const ResImageInfo& info);
    ZARNSegData* createSegData(uint32_t key, const ResImageInfo& info);
    ZARNObjSegData* createObjSegData(uint32_t key, const ResImageInfo& mask, int32_t objNum,
                                     const ResImageInfo& objMask);
    ZARNObjTagData* createObjTagData(uint32_t key, int32_t faceNum, int32_t tagNum);
    ZARNObjPtsData* createObjPntsData(uint32_t key, int32_t faceNum, const PtsInfo& info);
    ZARNObjPoseData* createObjPoseData(uint32_t key, int32_t faceNum);

    /// 0 while every record is fit to be filled. Else the first failure: 3 for a negative size, 5
    /// for a missing block.
    int status() const { return mStatus; }

    /// The public record under the key, or null.
    void* getData(uint32_t key) const;

    /// Lists the keys and, at the same indices, their records.
    void collect(std::vector<uint32_t>& keys, std::vector<void*>& datas) const;

private:
    struct Entry {
        uint32_t key;
        std::unique_ptr<ResData> data;
    };

    template <typename Data, typename... Sizes>
    typename Data::Record* create(uint32_t key, const Sizes&... sizes);

    /// Notes a failure and gives the null that a creator returns for it.
    std::nullptr_t fail(int code);

    std::vector<Entry> mEntries;  // a handful at most, so a search beats a hash
    int mStatus = HBXResultSuccess;
};

}  // namespace zarn
