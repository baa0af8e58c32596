// The run steps of the segmenters and of portrait matting.

#include "algo/base/records.h"
#include "algo/seg/mtt_portrait.h"
#include "algo/seg/seg_dxo.h"
#include "algo/seg/seg_portrait.h"
#include "algo/seg/seg_sky.h"
#include "algo/seg/seg_sod.h"
#include "base/numeric.h"
#include "core/param_check.h"
#include "core/run/run_step.h"

namespace zarn {
namespace {

// Param is deduced from the SingleMaskSeg base of the algorithm, so runSegSky(), runSegSod() and
// runSegPT() name no template arguments. A Param must declare rotation, image and segData in this
// order for the designated initialisers to compile.
template <typename Param, typename Config>
int runSingleMask(uint32_t id, SingleMaskSeg<Param, Config>& algo, const ZARNCommProcParam& request,
                  ResultSet& results) {
    Param param{.rotation = request.devRotation,
                .image = request.srcImg,
                .segData = results.createSegData(id, algo.getSegInfo())};
    return runAlgorithm(algo, param, results);
}

/// The body's results grow with a large frame; those of skin and hair do not.
ResImageInfo portraitMaskInfo(int index, const VImageF& frame) {
    constexpr int kSide = 512;
    constexpr int kBodyDownscale = 4;
    const bool isBody = index == kPortraitBody || index == kPortraitBodyGray;
    const auto side = [=](int frameSide) {
        // For the body, a 4000 x 3000 frame gives 1000 x 750, while 1600 x 1200 would give 400 x
        // 300 and is raised to 512 x 512. The sides are bounded one by one, so the mask may not
        // keep the shape of the frame.
        return isBody ? std::max(frameSide / kBodyDownscale, kSide) : kSide;
    };
    // The last value is the stride. It repeats the width, so rows follow each other without a gap.
    return {kVIFormatGray, side(frame.width), side(frame.height), side(frame.width)};
}

VImageF maskOf(const ZARNSegMattingPortraitProcParam& request, ZARNMaskType type) {
    const ZARNMaskInfo* mask = findMask(request, type);
    return mask ? mask->img : VImageF{};
}

/// The box of the last body mask that has one, in source pixels; all 0 when none has.
VRect roiBoxOf(const ZARNSegMattingPortraitProcParam& request) {
    VRect box{};
    for (const ZARNMaskInfo& mask : std::span(request.masks, request.maskNum)) {
        // A mask with no usable reference size or with an empty box is passed over and leaves the
        // box found so far in place.
        if (mask.type == kZARNMaskBody && mask.refWidth >= 1 && mask.refHeight >= 1 &&
            !isEmpty(boxOf(mask))) {
            // Each axis has its own factor from mask to source: a source width of 4000 and a
            // refWidth of 1000 give 4, so an l of 100 becomes 400.
            const float scaleX = static_cast<float>(request.srcImg.width) / mask.refWidth;
            const float scaleY = static_cast<float>(request.srcImg.height) / mask.refHeight;
            box = {saturate<int>(mask.l * scaleX), saturate<int>(mask.t * scaleY),
                   saturate<int>(mask.r * scaleX), saturate<int>(mask.b * scaleY)};
        }
    }
    return box;
}

}  // namespace

int Ability::runSegSky(uint32_t id, SkySeg& algo, const ZARNCommProcParam& request,
                       ResultSet& results) {
    return runSingleMask(id, algo, request, results);
}

int Ability::runSegSod(uint32_t id, SodSeg& algo, const ZARNCommProcParam& request,
                       ResultSet& results) {
    return runSingleMask(id, algo, request, results);
}

int Ability::runSegPT(uint32_t id, DxoSeg& algo, const ZARNCommProcParam& request,
                      ResultSet& results) {
    return runSingleMask(id, algo, request, results);
}

int Ability::runSegPortrait(uint32_t id, PortraitSeg& algo, const ZARNSegPortraitProcParam& request,
                            ResultSet& results) {
    PortraitSegProcParam param{.rotation = request.devRotation,
                               .image = request.srcImg,
                               .objNum = request.objNum,
                               .objInfos = request.objInfos};
    for (int i = 0; i < kPortraitResultNum; ++i) {
        // Result 0 goes under id + 1, result 1 under id + 2, and so on; id itself is for the
        // object record below. The keys from id to id + kPortraitResultNum must therefore be free
        // of other results, which would be replaced.
        param.segDatas[i] = results.createSegData(id + 1 + i, portraitMaskInfo(i, request.srcImg));
    }
    param.objData = results.createObjData(id, 1);
    return runAlgorithm(algo, param, results);
}

int Ability::runSegMattingPortrait(uint32_t id, MttPortrait& algo,
                                   const ZARNSegMattingPortraitProcParam& request,
                                   ResultSet& results) {
    const VImageF body = maskOf(request, kZARNMaskBody);
    // The whole result takes the body mask's format, size and first-plane stride, so the two share
    // one row layout.
    const ResImageInfo whole{body.format, body.width, body.height, body.stride[0]};
    MttPortraitProcParam param{
        .srcImg = request.srcImg,
        .mask0 = body,
        .mask1 = maskOf(request, kZARNMaskSkin),
        .mask2 = maskOf(request, kZARNMaskHair),
        .rotation = request.devRotation,
        .extraParam = request.extraParam,
        .objNum = request.objNum,
        .objInfos = request.objInfos,
        .segData = results.createObjSegData(id, whole, algo.getMaxTiles(), algo.getSegInfo()),
        .roiBox = roiBoxOf(request)};
    return runAlgorithm(algo, param, results);
}

}  // namespace zarn
