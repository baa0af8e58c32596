// The run steps of scene perception.

#include "algo/spe/spe_base.h"
#include "algo/spe/spe_cls_glare.h"
#include "algo/spe/spe_cls_iqa.h"
#include "algo/spe/spe_cls_openset.h"
#include "algo/spe/spe_cls_opt.h"
#include "algo/spe/spe_dep.h"
#include "algo/spe/spe_det.h"
#include "algo/spe/spe_mat.h"
#include "algo/spe/spe_ocr.h"
#include "core/run/run_step.h"

namespace zarn {

int Ability::runCbnSPEBase(uint32_t id, SpeBase& algo, const ZARNCommProcParam& request,
                           ResultSet& results) {
    // The initialisers run in order, so tags, class map and depth are created, and later
    // collected, in this order. The id must equal neither fixed key, since a creator frees the
    // record already under its key.
    SpeBaseParam param{
        .image = request.srcImg,
        .tagData = results.createTagData(id, algo.getTagNum()),
        .segData = results.createSegData(kZARNKeySceneClassMap, algo.getSegImageInfo()),
        .depData = results.createDepData(kZARNKeySceneDepth, algo.getDepImageInfo())};
    return runAlgorithm(algo, param, results);
}

int Ability::runCbnSPEOpenset(uint32_t id, SpeOpenSet& algo, const ZARNCommProcParam& request,
                              ResultSet& results) {
    // The tag count is asked for once per OPENSET_CLS_ value, so the three lists may differ in
    // length. All four keys must differ, or a later record would replace an earlier one. If
    // several records fail, results keeps the first failure.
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
    return runAlgorithm(algo, param, results);
}

int Ability::runClsImgQuality(uint32_t id, SpeIqa& algo, const ZARNCommProcParam& request,
                              ResultSet& results) {
    // The tag count is read from algo before the run, so algo must already know it here.
    SpeIqaProcParam param{.rotation = request.devRotation,
                          .image = request.srcImg,
                          .tagData = results.createTagData(id, algo.getTagNum())};
    return runAlgorithm(algo, param, results);
}

int Ability::runClsOptical(uint32_t id, SpeOptCls& algo, const ZARNCommProcParam& request,
                           ResultSet& results) {
    // getTagNum() is static in this class, so the capacity does not depend on the state of algo.
    SpeOptClsProcParam param{.image = request.srcImg,
                             .tagData = results.createTagData(id, SpeOptCls::getTagNum())};
    return runAlgorithm(algo, param, results);
}

int Ability::runClsGlare(uint32_t id, SpeGlareCls& algo, const ZARNCommProcParam& request,
                         ResultSet& results) {
    GlareClsProcParam param{.rotation = request.devRotation,
                            .image = request.srcImg,
                            .tagData = results.createTagData(id, algo.getTagNum())};
    return runAlgorithm(algo, param, results);
}

int Ability::runDepSpe(uint32_t id, SpeDep& algo, const ZARNCommProcParam& request,
                       ResultSet& results) {
    // The plane's size is asked of the algorithm without passing it the request, unlike in
    // runDepMono(), where it is worked out from the param.
    SpeDepProcParam param{.image = request.srcImg,
                          .depData = results.createDepData(id, algo.getResultImageInfo())};
    return runAlgorithm(algo, param, results);
}

int Ability::runSegMatting(uint32_t id, SpeMat& algo, const ZARNSegMattingProcParam& request,
                           ResultSet& results) {
    // Neither srcImg nor segImg goes into the size query, so the plane of segData need not match
    // them in size.
    SpeMatProcParam param{.segType = static_cast<uint32_t>(request.segImgType),
                          .srcImg = request.srcImg,
                          .segImg = request.segImg,
                          .segData = results.createSegData(id, algo.getResultImageInfo())};
    return runAlgorithm(algo, param, results);
}

int Ability::runDetWord(uint32_t id, SpeOcr& algo, const ZARNCommProcParam& request,
                        ResultSet& results) {
    // ObjResData sets objNum to this capacity, so until a real count is written the record reads
    // as full of zeroed objects.
    SpeOcrProcParam param{.image = request.srcImg,
                          .objData = results.createObjData(id, SpeOcr::getObjMaxNum())};
    return runAlgorithm(algo, param, results);
}

int Ability::runDetNObj(uint32_t id, SpeDet& algo, const ZARNCommProcParam& request,
                        ResultSet& results) {
    // The capacity has to cover the largest result, as a record cannot grow: creating the id again
    // would free it and give a new, zeroed one.
    SpeDetProcParam param{.image = request.srcImg,
                          .rotation = request.devRotation,
                          .objData = results.createObjData(id, SpeDet::getObjMaxNum())};
    return runAlgorithm(algo, param, results);
}

}  // namespace zarn
