// The run steps of face attributes and lighting.

#include "algo/visa/face_attr.h"
#include "algo/visa/pllm.h"
#include "core/run/run_step.h"

namespace zarn {
namespace {

// Shared by both face steps, which differ in their tag count. The record is requested for faceNum
// faces of tagNum tags, so 3 faces with 5 tags ask for 15. The face array is passed on as the
// caller's pointer, not copied here.
FaceTagParam faceTagParam(uint32_t id, const ZARNClsFaceProcParam& request, int tagNum,
                          ResultSet& results) {
    return {.rotation = request.devRotation,
            .image = request.srcImg,
            .faceNum = request.faceNum,
            .faces = request.faces,
            .faceDatas = results.createObjTagData(id, request.faceNum, tagNum)};
}

}  // namespace

int Ability::runClsFaceAttr(uint32_t id, FaceAttr& algo, const ZARNClsFaceProcParam& request,
                            ResultSet& results) {
    // A named variable is needed, since runAlgorithm takes the parameters by non-const reference.
    FaceAttrProcParam param = faceTagParam(id, request, FaceAttr::getAttrNum(), results);
    return runAlgorithm(algo, param, results);
}

int Ability::runClsFacePllm(uint32_t id, Pllm& algo, const ZARNClsFaceProcParam& request,
                            ResultSet& results) {
    PllmParam param = faceTagParam(id, request, algo.getTagNum(), results);
    // kArrow changes only the wording of the log line; the returned code is the same.
    return runAlgorithm(algo, param, results, FailureText::kArrow);
}

}  // namespace zarn
