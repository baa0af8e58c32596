#pragma once

// The owners of the public result records. Each constructor takes sizes that are not negative and
// leaves a record whose arrays and planes are zero and ready to be filled.

#include <cstddef>
#include <cstdint>

#include "algo/base/algo.h"
#include "zarn/zarn.h"

namespace zarn {

/// Owns the one block that holds all arrays and planes of a record.
class ResData {
public:
    ResData(const ResData&) = delete;
    ResData& operator=(const ResData&) = delete;
    virtual ~ResData();

    /// The public record.
    virtual void* getData() = 0;

    /// False when the block could not be had. The record is then all zero.
    bool hasBlock() const { return mBuff != nullptr; }

protected:
    ResData() = default;

    /// Gets the zero-filled block, or logs that it could not.
    bool allocate(uint64_t size);

    /// Hands out the block's next area, of `count` elements.
    template <typename T>
    T* take(uint64_t count) {
        T* const area = reinterpret_cast<T*>(mBuff + mTaken);
        mTaken += count * sizeof(T);
        return area;
    }

    /// An image whose plane is the block's next area, of `bytes` bytes.
    VImageF takeImage(const ResImageInfo& info, uint64_t bytes);

    uint64_t mSize = 0;

private:
    std::byte* mBuff = nullptr;
    uint64_t mTaken = 0;
};

template <typename PublicRecord>
class ResDataOf : public ResData {
public:
    using Record = PublicRecord;

    void* getData() final { return &mData; }

protected:
    Record mData{};
};

struct MapResData final : ResDataOf<ZARNMapData> {
    explicit MapResData(const MapInfo& info);
};

struct TagResData final : ResDataOf<ZARNTagData> {
    explicit TagResData(int32_t tagNum);
};

struct ObjResData final : ResDataOf<ZARNObjData> {
    explicit ObjResData(int32_t objNum);
};

struct DepResData final : ResDataOf<ZARNDepData> {
    explicit DepResData(const ResImageInfo& info);
};

struct SegResData final : ResDataOf<ZARNSegData> {
    explicit SegResData(const ResImageInfo& info);
};

struct ObjSegResData final : ResDataOf<ZARNObjSegData> {
    ObjSegResData(const ResImageInfo& mask, int32_t objNum, const ResImageInfo& objMask);
};

struct ObjTagResData final : ResDataOf<ZARNObjTagData> {
    ObjTagResData(int32_t faceNum, int32_t tagNum);
};

struct ObjPntsResData final : ResDataOf<ZARNObjPtsData> {
    ObjPntsResData(int32_t faceNum, const PtsInfo& info);
};

struct ObjPoseResData final : ResDataOf<ZARNObjPoseData> {
    explicit ObjPoseResData(int32_t faceNum);
};

}  // namespace zarn
