#pragma once

// All that the run steps of a family need. A run step reads:
//
//     int Ability::runSegSky(uint32_t id, SkySeg& algo, const ZARNCommProcParam& request,
//                            ResultSet& results) {
//         SkySegProcParam param{.rotation = request.devRotation,
//                               .image = request.srcImg,
//                               .segData = results.createSegData(id, algo.getSegInfo())};
//         return runAlgorithm(algo, param, results);
//     }

#include "base/check.h"
#include "core/ability.h"
#include "core/result.h"

namespace zarn {

/// How a failure of the algorithm is worded. Readers of the log know each ability by its own.
enum class FailureText {
    kUsual,       ///< "algo.process failed! ret %d"
    kArrow,       ///< "algo->process failed! ret %d"
    kNoCode,      ///< "algo.process failed"
    kMasterParam  ///< "algo.process masterParam failed! ret %d"
};

void logAlgoFailure(FailureText text, int code);

/// The end of every run step: runs the algorithm, unless one of its result records is missing.
template <typename Param>
int runAlgorithm(AlgoBase<Param>& algo, Param& param, const ResultSet& results,
                 FailureText text = FailureText::kUsual) {
    ZARN_STEP("create results", results.status());
    const int code = algo.process(param);
    if (code != HBXResultSuccess) {
        logAlgoFailure(text, code);
    }
    return code;
}

}  // namespace zarn
