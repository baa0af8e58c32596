/*
 * Derives three sets of tags and a projected feature map from one network run. init loads the
 * trees and tests the compiled-in tables, and checkModel holds the configured channels and the
 * trees' cut indices against the model, so that the code for each picture can use them as indices
 * without further tests. process fills the input, runs the network once and calls getResult four
 * times, each call reading the same two outputs.
 */
#include "algo/spe/spe_cls_openset.h"

#include "algo/base/dump.h"
#include "algo/base/img_ops.h"
#include "algo/base/records.h"
#include "algo/base/scores.h"
#include "algo/spe/projection.h"

namespace zarn {
namespace {

enum Output { kBaseLogits, kFeatures };

ZARNTag tagAbove(int type, float score, float threshold) {
    return makeTag(type, score > threshold, score);
}

}  // namespace

int SpeOpenSet::init() {
    // The trees come first because checkModel looks into them.
    ZARN_STEP("readBin", mTree.readBin(mCfg->binPath));
    mTree.dump();
    // The map's getResult uses both tables without a null test, so a table of the wrong size has
    // to stop the start here.
    if (!getWeightData().data || !getOffsetData().data) {
        return HBXResultConfigError;
    }
    return NetAlgo::init();
}

int SpeOpenSet::checkModel() const {
    ZARN_RETURN_IF_ERROR(expectBuffers(mNet, {kRgbBytes}, {{.types = kBytes}, {.types = kBytes}}));

    const int chanNum = output(kFeatures).chanNum;
    for (int i = 0; i < getTagNum(OPENSET_CLS_SELECT); ++i) {
        ZARN_REQUIRE(mCfg->openset.subId[i] < chanNum, HBXResultConfigError,
                     "selector %d names channel %d, but the model has %d", i,
                     mCfg->openset.subId[i], chanNum);
    }
    for (int i = 0; i < getTagNum(OPENSET_CLS_CLUSTER); ++i) {
        ZARN_RETURN_IF_ERROR(checkCluster(mCfg->cluster[i]));
    }
    return HBXResultSuccess;
}

int SpeOpenSet::checkCluster(const ClsCluster& cluster) const {
    const int chanNum = output(kFeatures).chanNum;
    for (const int32_t channel : std::span(cluster.featIdx, cluster.featNum)) {
        ZARN_REQUIRE(channel >= 0 && channel < chanNum, HBXResultConfigError,
                     "cluster %s names channel %d, but the model has %d", cluster.name, channel,
                     chanNum);
    }
    // A cluster without a booster is accepted; clusterTag then logs a warning and gives an unset
    // tag with score 0.
    if (const Booster* booster = mTree.find(cluster.name)) {
        for (const uint32_t feature : booster->cutIndices) {
            // predict does not test cut indices, so it is done here: a cluster of 12 features
            // admits 0 to 11. std::cmp_less compares the unsigned index with the signed count
            // without converting either.
            ZARN_REQUIRE(std::cmp_less(feature, cluster.featNum), HBXResultConfigError,
                         "booster %s tests feature %u, but its cluster has %d", cluster.name,
                         feature, cluster.featNum);
        }
    }
    return HBXResultSuccess;
}

int SpeOpenSet::getTagNum(OpenSetResult kind) const {
    switch (kind) {
        case OPENSET_CLS_SELECT: return mCfg->openset.count;
        case OPENSET_CLS_BASE: {
            // A tag needs both a channel and a configured threshold, so the smaller number counts:
            // 100 channels and 80 thresholds give 80 tags.
            const int count = std::min(output(kBaseLogits).chanNum, mCfg->general.count);
            ZARN_LOGV("mCfg.clsThresh.length %d count %d", mCfg->general.count, count);
            return count;
        }
        // Only the number of boosters matters here, since clusterTag finds them by name and not by
        // position.
        case OPENSET_CLS_CLUSTER: return std::min(mTree.boosterNum, mCfg->clusterNum);
        default: return 0;
    }
}

MapInfo SpeOpenSet::getMapInfo(OpenSetResult /*kind*/) {
    return {.num = 1, .cols = kFeatureNum, .rows = kProjectedNum};
}

int SpeOpenSet::process(SpeOpenSetProcParam& param) {
    ZARN_REQUIRE_LOADED(mNet);
    ZARN_REQUIRE(param.baseTag && param.selTag && param.binTag && param.mapData,
                 HBXResultInvalidParam,
                 "Invalid parameter! param.baseTag %p selTag %p binTag %p mapData %p",
                 param.baseTag, param.selTag, param.binTag, param.mapData);

    const VImage rgb = imageOf(input(), kVIFormatR8G8B8);
    ZARN_LOGD("iBuffs w %d h %d c %d", rgb.width, rgb.height, input().chanNum);
    ZARN_TIMED_STEP("SpeOpenSet convert",
                    ImgOps::convert(rgb, VImage::fromApiImage(param.image), param.rotation));
    ZARN_DUMP(numbered("openset_cls_net_in_", param.rotation), rgb);
    ZARN_STEP("forward", mNet.forward());

    // The results are written one after another, and the first failure ends the call, with the
    // earlier results already filled in. Whatever the cause, the caller gets HBXResultNotReady.
    ZARN_CHECK(HBXResultSuccess == getResult(param.selTag, mCfg, OPENSET_CLS_SELECT),
               HBXResultNotReady);
    ZARN_CHECK(HBXResultSuccess == getResult(param.baseTag, mCfg, OPENSET_CLS_BASE),
               HBXResultNotReady);
    ZARN_CHECK(HBXResultSuccess == getResult(param.binTag, mCfg, OPENSET_CLS_CLUSTER),
               HBXResultNotReady);
    ZARN_CHECK(HBXResultSuccess == getResult(param.mapData, mCfg, OPENSET_MAP_FEATURE),
               HBXResultNotReady);
    return HBXResultSuccess;
}

float SpeOpenSet::scoreOf(int outputIndex, int channel) const {
    // The sigmoid puts each score between 0 and 1, so the trees' cut values and the offsets of the
    // map apply to that range, not to raw logits.
    return sigmoid(realValueOfByteOrFloat(output(outputIndex), channel));
}

int SpeOpenSet::getResult(ZARNTagData* result, const SpeOpenSetConfig* cfg,
                          OpenSetResult kind) const {
    const int clsNum = result->tagNum;
    const int count = getTagNum(kind);
    // The caller has to set tagNum to getTagNum(kind) beforehand; any other number is refused
    // before a tag is written.
    ZARN_CHECK(clsNum == count, HBXResultNotReady);

    for (int i = 0; i < count; ++i) {
        ZARNTag& tag = result->tags[i];
        if (kind == OPENSET_CLS_SELECT) {
            tag = tagAbove(i, scoreOf(kFeatures, cfg->openset.subId[i]), cfg->openset.threshold[i]);
        } else if (kind == OPENSET_CLS_BASE) {
            tag = tagAbove(i, scoreOf(kBaseLogits, i), cfg->general.threshold[i]);
        } else {
            tag = clusterTag(i, cfg->cluster[i]);
        }
    }
    result->isValid = 1;
    return HBXResultSuccess;
}

ZARNTag SpeOpenSet::clusterTag(int index, const ClsCluster& cluster) const {
    const Booster* booster = mTree.find(cluster.name);
    if (!booster) {
        ZARN_LOGW("failed to find booster for %s, skip.", cluster.name);
        return makeTag(index, 0, 0.0f);
    }
    // Only the first featNum entries are filled. checkCluster has made sure that the booster tests
    // none of the others.
    std::array<float, ClsCluster::kMaxFeatures> features{};
    for (int j = 0; j < cluster.featNum; ++j) {
        features[j] = scoreOf(kFeatures, cluster.featIdx[j]);
    }
    // The trees give a raw score, and the sigmoid brings it to the scale of the threshold: a raw 0
    // becomes 0.5.
    return tagAbove(index, sigmoid(DecisionTree::predict(*booster, features, 0.0f)),
                    cluster.threshold);
}

int SpeOpenSet::getResult(ZARNMapData* result, const SpeOpenSetConfig* /*cfg*/,
                          OpenSetResult /*kind*/) const {
    const WeightData weights = getWeightData();
    const WeightData offsets = getOffsetData();
    const int chanNum = output(kFeatures).chanNum;
    for (int m = 0; m < result->num; ++m) {
        ZARNMap& map = result->maps[m];
        ZARN_LOGD("result->maps[%d] R C %d %d, g_weights R C %d %d", m, map.rows, map.cols,
                  weights.rows, weights.cols);
        // The loop below reads one channel for each column of the weights, so the numbers must be
        // equal.
        if (chanNum != weights.cols) {
            ZARN_LOGE("model output chanNum %d not match weight data cols %d", chanNum,
                      weights.cols);
            // This clears the whole record, the data pointer included.
            map = {};
            return HBXResultNotReady;
        }
        // The projection comes first in the record, and what was projected follows it.
        float* const features = map.data + weights.rows;
        for (int j = 0; j < weights.cols; ++j) {
            // Each map needs room for 512 + 1024 = 1536 floats: feature 0 lands in data[512],
            // right behind the projection.
            features[j] = offsets.data[j] + scoreOf(kFeatures, j);
        }
        ZARN_SIMD(project)(weights, features, map.data);
        // The record describes the projection only, as 512 rows of one column. The features behind
        // it are reached through `data`, past `rows`.
        map = {.isValid = 1, .rows = weights.rows, .cols = 1, .data = map.data};
    }
    result->isValid = 1;
    return HBXResultSuccess;
}

}  // namespace zarn
