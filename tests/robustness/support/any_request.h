#pragma once

// One description of a request that serves every ability, so that all of them can meet the same
// input.

#include <array>
#include <variant>
#include <vector>

#include "demo/picture.h"

namespace zarn::test {

struct NamedAbility {
    uint32_t id;
    const char* name;
};

/// All abilities, in the order in which the platform creates them.
std::vector<NamedAbility> allAbilities();

/// Each ability takes what its record has room for.
struct Inputs {
    /// The demo's scene, small, with the person's true boxes, masks and landmarks.
    static Inputs good();

    VImageF frame{};
    VImageF secondFrame{};
    VImageF bodyMask{};  ///< also the segment image
    VImageF hairMask{};
    int rotation = 0;
    float zoom = 1;
    float gain = 1;
    std::array<int64_t, 2> timestamps{};
    int option = 1;  ///< enHairline, segImgType, seamlessMode

    std::vector<VRect> boxes;     ///< the faces or objects; the first is also the attention area
    std::vector<VPointF> points;  ///< the landmarks of each face
    VRect maskBox{};
    int maskBoxScale = 1;  ///< the width and height of the frame in which `maskBox` is given

    bool negativeCounts = false;
    bool nullArrays = false;
    bool nullPoints = false;
};

/// The request record of one ability, with the arrays that it points to.
class AnyRequest {
public:
    AnyRequest(uint32_t ability, Inputs inputs);
    AnyRequest(const AnyRequest&) = delete;
    AnyRequest& operator=(const AnyRequest&) = delete;

    const void* get() const {
        return std::visit([](const auto& record) -> const void* { return &record; }, mRecord);
    }

private:
    using Record =
        std::variant<ZARNCommProcParam, ZARNClsFaceProcParam, ZARNDetFacePoseProcParam,
                     ZARNDetFaceOutlineProcParam, ZARNSegPortraitProcParam,
                     ZARNSegPortraitLipProcParam, ZARNSegMattingProcParam,
                     ZARNSegMattingPortraitProcParam, ZARNDepBinoProcParam, ZARNEstMotionProcParam>;

    Record recordOf(uint32_t ability);
    ZARNEstMotionProcParam motionRecord() const;

    template <typename Entry>
    int countOf(const std::vector<Entry>& entries) const {
        return mInputs.negativeCounts ? -1 : static_cast<int>(entries.size());
    }

    template <typename Entry>
    Entry* arrayOf(std::vector<Entry>& entries) const {
        return mInputs.nullArrays ? nullptr : entries.data();
    }

    Inputs mInputs;
    std::vector<ZARNFaceInfo> mFaces;
    std::vector<ZARNObjInfo> mObjects;
    std::vector<ZARNMaskInfo> mMasks;
    Record mRecord;
};

}  // namespace zarn::test
