// The run steps of face landmarks and lips.

#include "algo/fot/fot_det.h"
#include "algo/fot/fot_lip_seg.h"
#include "core/run/run_step.h"

namespace zarn {

int Ability::runDetFaceOutline(uint32_t id, Fot& algo, const ZARNDetFaceOutlineProcParam& request,
                               ResultSet& results) {
    // The record has room for request.faceNum faces, with the point and part counts of
    // algo.getResInfo(). A negative faceNum makes ptsData null and is kept as a failure in
    // results.
    FotProcParam param{
        .enHairline = request.enHairline,
        .devRotation = request.devRotation,
        .image = request.srcImg,
        .faceNum = request.faceNum,
        .faceBoxes = request.faceBoxes,
        .ptsData = results.createObjPntsData(id, request.faceNum, algo.getResInfo())};
    return runAlgorithm(algo, param, results, FailureText::kNoCode);
}

int Ability::runSegPortraitLip(uint32_t id, LipSeg& algo,
                               const ZARNSegPortraitLipProcParam& request, ResultSet& results) {
    // The values are format, width, height and stride. The plane takes height times stride, 512 *
    // 512 = 262144 bytes, and each face gets a further mask of the size in algo.getSegInfo().
    constexpr ResImageInfo kWholeLipMask{kVIFormatGray, 512, 512, 512};
    LipSegProcParam param{
        .rotation = request.devRotation,
        .image = request.srcImg,
        .faceNum = request.faceNum,
        .faces = request.faces,
        .segData = results.createObjSegData(id, kWholeLipMask, request.faceNum, algo.getSegInfo())};
    return runAlgorithm(algo, param, results);
}

}  // namespace zarn
