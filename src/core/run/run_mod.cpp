// The run steps of face detection and pose.

#include "algo/mod/mod_det.h"
#include "algo/mod/mod_face_pose.h"
#include "core/run/run_step.h"

namespace zarn {

int Ability::runDetMod(uint32_t id, Mod& algo, const ZARNCommProcParam& request,
                       ResultSet& results) {
    // The record is made before detection runs, so it gets the fixed capacity kMaxObjects, and its
    // objNum starts at that value.
    ModProcParam param{.devRotation = request.devRotation,
                       .image = request.srcImg,
                       .objRes = results.createObjData(id, kMaxObjects)};
    return runAlgorithm(algo, param, results);
}

int Ability::runDetFacePose(uint32_t id, FacePose& algo, const ZARNDetFacePoseProcParam& request,
                            ResultSet& results) {
    // Both records have one entry per face. The id must differ from kZARNKeyFaceMaskBoxes, or the
    // second creator would free the first record and leave poseData dangling.
    FacePoseProcParam param{
        .rotation = request.devRotation,
        .image = request.srcImg,
        .faceNum = request.faceNum,
        .faceBoxes = request.faceBoxes,
        .poseData = results.createObjPoseData(id, request.faceNum),
        .maskData = results.createObjData(kZARNKeyFaceMaskBoxes, request.faceNum)};
    return runAlgorithm(algo, param, results);
}

}  // namespace zarn
