// The run step of portrait matting.

#include "algo/base/records.h"
#include "algo/seg/mtt_portrait.h"
#include "base/numeric.h"
#include "core/param_check.h"
#include "core/run/run_step.h"

namespace zarn {
namespace {

// Gives an all-zero image when findMask() finds none, so the caller needs no null test.
VImageF maskOf(const ZARNSegMattingPortraitProcParam& request, ZARNMaskType type) {
    const ZARNMaskInfo* mask = findMask(request, type);
    return mask ? mask->img : VImageF{};
}

/// The box of the last body mask that has one, in source pixels; all 0 when none has.
VRect roiBoxOf(const ZARNSegMattingPortraitProcParam& request) {
    VRect box{};
    for (const ZARNMaskInfo& mask : std::span(request.masks, request.maskNum)) {
        // The loop has no early exit, so a later fitting mask replaces the box of an earlier one.
        // The reference sizes must be at least 1 because they are divisors below.
        if (mask.type == kZARNMaskBody && mask.refWidth >= 1 && mask.refHeight >= 1 &&
            !isEmpty(boxOf(mask))) {
            const float scaleX = static_cast<float>(request.srcImg.width) / mask.refWidth;
            const float scaleY = static_cast<float>(request.srcImg.height) / mask.refHeight;
            box = {saturate<int>(mask.l * scaleX), saturate<int>(mask.t * scaleY),
                   saturate<int>(mask.r * scaleX), saturate<int>(mask.b * scaleY)};
        }
    }
    return box;
}

}  // namespace

int Ability::runSegMattingPortrait(uint32_t id, MttPortrait& algo,
                                   const ZARNSegMattingPortraitProcParam& request,
                                   ResultSet& results) {
    const VImageF body = maskOf(request, kZARNMaskBody);
    // Without a body mask these sizes are all 0. createObjSegData() accepts that and makes an
    // empty whole plane, so a missing mask is not a failure at this point.
    const ResImageInfo whole{body.format, body.width, body.height, body.stride[0]};
    // The record has room for algo.getMaxTiles() object masks, whatever request.objNum is. That
    // number and objInfos describe the objects passed in, not the capacity of the result.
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
