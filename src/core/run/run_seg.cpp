// The run steps of the segmenters.

#include "algo/seg/seg_dxo.h"
#include "algo/seg/seg_portrait.h"
#include "algo/seg/seg_sky.h"
#include "algo/seg/seg_sod.h"
#include "core/run/run_step.h"

namespace zarn {
namespace {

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
        return isBody ? std::max(frameSide / kBodyDownscale, kSide) : kSide;
    };
    return {kVIFormatGray, side(frame.width), side(frame.height), side(frame.width)};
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
        param.segDatas[i] = results.createSegData(id + 1 + i, portraitMaskInfo(i, request.srcImg));
    }
    param.objData = results.createObjData(id, 1);
    return runAlgorithm(algo, param, results);
}

}  // namespace zarn
