#pragma once

// What the classifiers of single faces share.

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "algo/base/net_algo.h"
#include "image/image.h"

namespace zarn {

struct FaceTagParam {
    int32_t rotation = 0;
    VImageF image{};
    int32_t faceNum = 0;
    const ZARNFaceInfo* faces = nullptr;
    ZARNObjTagData* faceDatas = nullptr;  ///< an entry per face, with room for all its tags
};

/// What one network output says about a face.
struct FaceHead {
    const char* name;
    int type;  ///< a ZARNFaceTagType
    int classNum;
    std::array<int, 6> values;  ///< the tag's value for each class
};

constexpr FaceHead kSkinHead{"skin", kZARNFaceSkin, 6, {0, 1, 2, 3, 4, 5}};
constexpr FaceHead kAgeHead{"age", kZARNFaceAge, 4, {0, 2, 4, 5}};

inline bool allFinite(std::span<const float> logits) {
    return std::ranges::all_of(logits, [](float logit) { return std::isfinite(logit); });
}

inline void logTag(int index, const ZARNFaceInfo& face, const ZARNTag& tag, const FaceHead& head) {
    ZARN_LOGD("faces[%-2d] faceID %-2d isValid %d type %d value %d score %6.3f name %s", index,
              face.faceID, static_cast<int>(tag.isValid), tag.type, tag.value, tag.score,
              head.name);
}

/// Completes the entry of a face whose tags are written.
inline void completeEntry(ZARNFaceTag& entry, const ZARNFaceInfo& face, int tagNum) {
    entry.isValid = 1;
    entry.faceID = face.faceID;
    entry.tagNum = tagNum;
}

/// An algorithm that runs its network once per face and reports tags.
template <typename Config>
class FaceTagger : public NetAlgo<FaceTagParam, Config> {
    using Base = NetAlgo<FaceTagParam, Config>;

public:
    using Base::Base;

    int deinit() override {
        mFaceImage.release();
        return Base::deinit();
    }

    int process(FaceTagParam& param) override {
        ZARN_REQUIRE_LOADED(this->mNet);
        ZARN_REQUIRE(param.faceDatas, HBXResultInvalidParam,
                     "Invalid parameter! param.faceDatas %p", static_cast<void*>(param.faceDatas));
        for (int i = 0; i < param.faceNum; ++i) {
            ZARN_RETURN_IF_ERROR(tagFace(param, i));
        }
        param.faceDatas->isValid = 1;
        param.faceDatas->faceNum = param.faceNum;
        return HBXResultSuccess;
    }

protected:
    /// Fills the entry of one face, or skips it. A failure ends the call.
    virtual int tagFace(const FaceTagParam& param, int faceIndex) = 0;

    Image mFaceImage;  ///< the face on its way into the network
};

}  // namespace zarn
