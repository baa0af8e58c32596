#pragma once

#include "algo/base/algo.h"
#include "algo/base/net_model.h"
#include "algo/mod/mod_config.h"
#include "algo/mod/mod_objects.h"
#include "image/image.h"

namespace zarn {

struct ModProcParam {
    int32_t devRotation = 0;
    VImageF image{};
    ZARNObjData* objRes = nullptr;  ///< with room for kMaxObjects
};

/// Finds faces, heads, bodies and pets: a detector proposes them, and verifiers confirm them.
class Mod : public AlgoBase<ModProcParam> {
public:
    /// The section outlives the algorithm.
    explicit Mod(const ModConfig* cfg) : mCfg(cfg) {}

    int init() override;
    int deinit() override;
    int process(ModProcParam& param) override;

private:
    struct Detector {
        Net& net;
        const char* name;  ///< for the log
        int (*decode)(BoxList& list, std::span<const qel::POKTBuff> outputs, float threshold);
    };

    int loadNets();

    int detect1Angle(DetObjList& list, const VImage& src, int rotation, float threshold);
    int detect4Angle(DetObjList& list, const VImage& src, int rotation, float threshold);
    int detect(const Detector& detector, DetObjList& list, const VImage& src, int rotation,
               float threshold);

    void verifyObj(DetObjList& list, const VImage& src, int rotation, float threshold);
    int verifyFace1Angle(float& score, const DetObj& object, const VImage& src, int rotation);
    int verifyFace4Angle(float& score, const DetObj& object, const VImage& src, int rotation);
    int verifyHead(float& score, const DetObj& object, const VImage& src, int rotation);
    int verifyBody(float& score, const DetObj& object, const VImage& src, int rotation);

    const ModConfig* mCfg;
    Net mFaceDetect1Angle;  ///< all four types, upright only; loaded if the section has a model
    Net mFaceDetect4Angle;  ///< faces, however they lie
    Net mFaceVerify1Angle;
    Net mFaceVerify4Angle;
    Net mHeadVerify4Angle;
    Net mBodyVerify4Angle;
    BoxList mBoxList;
    Image mLetterbox;  ///< the picture on its way into a float input
};

}  // namespace zarn
