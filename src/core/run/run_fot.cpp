// The run step of face landmarks.

#include "algo/fot/fot_det.h"
#include "core/run/run_step.h"

namespace zarn {

int Ability::runDetFaceOutline(uint32_t id, Fot& algo, const ZARNDetFaceOutlineProcParam& request,
                               ResultSet& results) {
    FotProcParam param{
        .enHairline = request.enHairline,
        .devRotation = request.devRotation,
        .image = request.srcImg,
        .faceNum = request.faceNum,
        .faceBoxes = request.faceBoxes,
        .ptsData = results.createObjPntsData(id, request.faceNum, algo.getResInfo())};
    return runAlgorithm(algo, param, results, FailureText::kNoCode);
}

}  // namespace zarn
