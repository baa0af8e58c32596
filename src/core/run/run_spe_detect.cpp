// The run steps of the object and text detectors.

#include "algo/spe/spe_det.h"
#include "algo/spe/spe_ocr.h"
#include "core/run/run_step.h"

namespace zarn {

// How many words there are is known only after the run, so the record is requested for the class's
// maximum. The rotation of the request is not passed on.
int Ability::runDetWord(uint32_t id, SpeOcr& algo, const ZARNCommProcParam& request,
                        ResultSet& results) {
    SpeOcrProcParam param{.image = request.srcImg,
                          .objData = results.createObjData(id, SpeOcr::getObjMaxNum())};
    return runAlgorithm(algo, param, results);
}

// As with words, the record has room for the maximum, but here the device rotation goes along.
int Ability::runDetNObj(uint32_t id, SpeDet& algo, const ZARNCommProcParam& request,
                        ResultSet& results) {
    SpeDetProcParam param{.image = request.srcImg,
                          .rotation = request.devRotation,
                          .objData = results.createObjData(id, SpeDet::getObjMaxNum())};
    return runAlgorithm(algo, param, results);
}

}  // namespace zarn
