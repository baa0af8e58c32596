#pragma once

#include "algo/base/net_algo.h"
#include "algo/fot/fot_config.h"
#include "image/image.h"

namespace zarn {

struct LipSegProcParam {
    int32_t rotation = 0;
    VImageF image{};
    int32_t faceNum = 0;
    const ZARNFaceInfo* faces = nullptr;
    ZARNObjSegData* segData = nullptr;  ///< an entry per face, of the size that getSegInfo gives
};

/// A mask of each face's lips, from a crop about its lip landmarks, and all of them in one mask of
/// the whole frame.
class LipSeg : public NetAlgo<LipSegProcParam, LipSegConfig> {
public:
    using NetAlgo::NetAlgo;

    int deinit() override;

    ResImageInfo getSegInfo() const;
    int process(LipSegProcParam& param) override;

private:
    int checkModel() const override;
    /// Even edges inside the frame; empty for a face without usable landmarks.
    static VRect getLipBox(const ZARNFaceInfo& face, VSize frame);
    int prev(const VImage& image, const VRect& box, int rotation, int faceIndex);
    int post(const VImage& wholeMask, ZARNObjMask& entry, const VRect& box, VSize frame,
             int faceIndex);

    Image mBgr;     ///< the crop on its way into the network
    Image mBinary;  ///< the output on its way into a face's mask
};

}  // namespace zarn
