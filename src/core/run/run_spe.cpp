// The run steps of scene perception.

#include "algo/spe/spe_base.h"
#include "core/run/run_step.h"

namespace zarn {

int Ability::runCbnSPEBase(uint32_t id, SpeBase& algo, const ZARNCommProcParam& request,
                           ResultSet& results) {
    SpeBaseParam param{
        .image = request.srcImg,
        .tagData = results.createTagData(id, algo.getTagNum()),
        .segData = results.createSegData(kZARNKeySceneClassMap, algo.getSegImageInfo()),
        .depData = results.createDepData(kZARNKeySceneDepth, algo.getDepImageInfo())};
    return runAlgorithm(algo, param, results);
}

}  // namespace zarn
