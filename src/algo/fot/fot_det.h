#pragma once

#include "algo/fot/affine.h"
#include "algo/fot/fot_config.h"
#include "algo/fot/fot_geometry.h"
#include "algo/mod/mod_face_roll.h"
#include "image/image.h"

namespace zarn {

struct FotProcParam {
    int32_t enHairline = 0;
    int32_t devRotation = kNoRotation;
    VImageF image{};
    int32_t faceNum = 0;
    const VRect* faceBoxes = nullptr;
    ZARNObjPtsData* ptsData = nullptr;  ///< an entry per box, of the size that getResInfo gives
};

/// Face landmarks. A coarse network finds 41 points in a crop about each box. Every further network
/// sees the image warped so that the points found so far lie on its template: first the one for all
/// 103 points, then those for single parts.
class Fot : public AlgoBase<FotProcParam> {
public:
    /// The section outlives the algorithm.
    explicit Fot(const FotConfig* cfg) : mCfg(cfg) {}

    int init() override;
    int deinit() override;

    PtsInfo getResInfo() const;
    int process(FotProcParam& param) override;

private:
    // The call and its faces: fot_det.cpp.
    int loadNets();
    int procFace(const VImage& srcImg, ZARNObjPts& facePose, const VRect& faceBox, int faceRoll,
                 int devRotation, int faceIdx, bool single, bool enHairline);
    int refineParts(const VImage& srcImg, ZARNObjPts& facePose, int faceIdx, bool enHairline);

    // One run of one network: fot_stages.cpp.
    int coraseDetect(Net& net, const VImage& srcImg, const VRect& faceBox, int devRotation,
                     ZARNObjPts& facePose, int ptsNum);
    static int refineDetect(Net& net, int partId, const VImage& srcImg, ZARNObjPts& facePose,
                            int pntNumOut);
    int prev(const VImage& srcImg, const VRect& faceBox, int devRotation, CoarsePrevOut& prevOut);
    static int prev(Net& net, int partId, const VImage& srcImg, const VPointF* fullPts,
                    AffineInfo& affProp);
    static int post(const Net& net, int partId, int ptsNum, VPointF* pnts);

    const FotConfig* mCfg;
    Net mNet[FotConfig::kModelNum];  ///< by FotConfig::Model
    FaceRoll mFaceRoll;
    Image mCoarseRgb;  ///< the crop on its way into the coarse network
};

}  // namespace zarn
