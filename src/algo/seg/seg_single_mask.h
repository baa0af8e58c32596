#pragma once

#include "algo/base/dump.h"
#include "algo/base/img_ops.h"
#include "algo/base/net_algo.h"
#include "algo/seg/seg_common.h"
#include "algo/seg/seg_config.h"

namespace zarn {

/// An algorithm whose network takes R, G, B bytes and gives one mask, at the size of its output.
template <typename P, typename Config>
class SingleMaskSeg : public NetAlgo<P, Config> {
public:
    using NetAlgo<P, Config>::NetAlgo;

    ResImageInfo getSegInfo() const {
        ZARN_REQUIRE(this->mNet.isLoaded(), ResImageInfo{}, "mNet is not load");
        return grayInfoOf(this->output());
    }

protected:
    VImage inputImage() const { return imageOf(this->input(), kVIFormatR8G8B8); }

    int checkRequest(const P& param) const {
        ZARN_REQUIRE_LOADED(this->mNet);
        ZARN_REQUIRE(param.segData, HBXResultInvalidParam, "Invalid parameter! segData %p",
                     param.segData);
        ZARN_REQUIRE(isSourceFormat(param.image.format), HBXResultInvalidParam,
                     "unsupported img format 0x%x", param.image.format);
        return HBXResultSuccess;
    }

    /// A negative angle is counted clockwise, so that the mask is turned back by just as much as
    /// the picture was turned. Angles that cannot be turned back fail when the mask is made.
    static int rotationOf(const P& param) {
        return param.rotation < 0 ? normaliseRotation(param.rotation) : param.rotation;
    }

    int prev(const VImage& image, int rotation, const char* dumpName) {
        ZARN_STEP("ImgOps::convert", ImgOps::convert(inputImage(), image, rotation));
        ZARN_DUMP(dumpName, inputImage());
        return HBXResultSuccess;
    }
};

}  // namespace zarn
