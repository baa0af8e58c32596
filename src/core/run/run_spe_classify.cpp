// The run steps of the classifiers that judge a frame as a whole.

#include "algo/spe/spe_cls_glare.h"
#include "algo/spe/spe_cls_iqa.h"
#include "algo/spe/spe_cls_openset.h"
#include "algo/spe/spe_cls_opt.h"
#include "core/run/run_step.h"

namespace zarn {

// Only the base tags are filed under the caller's id; the selected tags, the clusters and the
// feature map have fixed keys of their own. Members in braces are initialised in the order
// written, so the four records are requested in that order, and all of them before runAlgorithm
// checks results.status().
int Ability::runCbnSPEOpenset(uint32_t id, SpeOpenSet& algo, const ZARNCommProcParam& request,
                              ResultSet& results) {
    SpeOpenSetProcParam param{
        .rotation = request.devRotation,
        .image = request.srcImg,
        .baseTag = results.createTagData(id, algo.getTagNum(OPENSET_CLS_BASE)),
        .selTag =
            results.createTagData(kZARNKeyOpensetSelected, algo.getTagNum(OPENSET_CLS_SELECT)),
        .binTag =
            results.createTagData(kZARNKeyOpensetClusters, algo.getTagNum(OPENSET_CLS_CLUSTER)),
        .mapData = results.createMapData(kZARNKeyOpensetFeatures,
                                         SpeOpenSet::getMapInfo(OPENSET_MAP_FEATURE))};
    // A missing record ends the step here, before algo.process could write to it.
    return runAlgorithm(algo, param, results);
}

// The number of tags is asked of this instance, and the record is sized from it before the
// algorithm runs.
int Ability::runClsImgQuality(uint32_t id, SpeIqa& algo, const ZARNCommProcParam& request,
                              ResultSet& results) {
    SpeIqaProcParam param{.rotation = request.devRotation,
                          .image = request.srcImg,
                          .tagData = results.createTagData(id, algo.getTagNum())};
    return runAlgorithm(algo, param, results);
}

// Unlike its neighbours, this step hands over no rotation, so request.devRotation has no effect on
// it. The tag count comes from the class, not from the instance.
int Ability::runClsOptical(uint32_t id, SpeOptCls& algo, const ZARNCommProcParam& request,
                           ResultSet& results) {
    SpeOptClsProcParam param{.image = request.srcImg,
                             .tagData = results.createTagData(id, SpeOptCls::getTagNum())};
    return runAlgorithm(algo, param, results);
}

// Passes the device rotation along with the unrotated source image; turning the picture is left to
// the algorithm.
int Ability::runClsGlare(uint32_t id, SpeGlareCls& algo, const ZARNCommProcParam& request,
                         ResultSet& results) {
    GlareClsProcParam param{.rotation = request.devRotation,
                            .image = request.srcImg,
                            .tagData = results.createTagData(id, algo.getTagNum())};
    return runAlgorithm(algo, param, results);
}

}  // namespace zarn
