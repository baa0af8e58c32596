#pragma once

#include "algo/visa/face_tags.h"
#include "algo/visa/visa_config.h"

namespace zarn {

using PllmParam = FaceTagParam;

/// The lighting of each face, and a few of its attributes, from a crop of twice its box. The
/// configuration chooses which of the network's outputs become tags.
class Pllm : public FaceTagger<PllmConfig> {
public:
    using FaceTagger::FaceTagger;

    int getTagNum() const;

private:
    int checkModel() const override;
    int tagFace(const PllmParam& param, int faceIndex) override;
    int prev(int faceIndex, const VImageF& image, const ZARNFaceInfo& face, int rotation,
             const float ratios[4]);
    int post(const ZARNFaceInfo& face, ZARNFaceTag& out) const;
};

}  // namespace zarn
