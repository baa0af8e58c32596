#pragma once

#include "algo/visa/face_tags.h"
#include "algo/visa/visa_config.h"

namespace zarn {

using FaceAttrProcParam = FaceTagParam;

/// Six attributes of each face, which is first set upright by five of its landmarks.
class FaceAttr : public FaceTagger<FaceAttrConfig> {
public:
    using FaceTagger::FaceTagger;

    static int getAttrNum();

private:
    int checkModel() const override;
    int tagFace(const FaceAttrProcParam& param, int faceIndex) override;
    int prev(const VImage& src, const ZARNFaceInfo& face, int faceIndex);
    /// Leaves the entry invalid when an output is not finite. Returns 0.
    int post(const ZARNFaceInfo& face, ZARNFaceTag& out) const;
};

}  // namespace zarn
