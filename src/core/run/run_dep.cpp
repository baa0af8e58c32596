// The run steps of depth estimation.

#include "algo/dep/bino_dep.h"
#include "algo/dep/mono_dep.h"
#include "core/run/run_step.h"

namespace zarn {

int Ability::runDepMono(uint32_t id, MonoDep& algo, const ZARNCommProcParam& request,
                        ResultSet& results) {
    MonoDepProcParam param{.srcImg = request.srcImg,
                           .devRotation = request.devRotation,
                           .uiZoomRatio = request.uiZoomRatio};
    // getResultImageInfo() reads the filled param, so the record is made after the initialiser,
    // and param.depData is not yet set during that call.
    param.depData = results.createDepData(id, MonoDep::getResultImageInfo(param));
    // If the record could not be made, the failure is in results.status(), and results goes along
    // with param.
    return runAlgorithm(algo, param, results);
}

int Ability::runDepBino(uint32_t id, BinoDep& algo, const ZARNDepBinoProcParam& request,
                        ResultSet& results) {
    BinoDepProcParam param{.masterImg = request.masterImg,
                           .deputyImg = request.deputyImg,
                           .devRotation = request.devRotation,
                           .uiZoomRatio = request.uiZoomRatio};
    // Made after param, as in runDepMono(); here the size query is given both images.
    param.depData = results.createDepData(id, BinoDep::getResultImageInfo(param));
    return runAlgorithm(algo, param, results);
}

}  // namespace zarn
