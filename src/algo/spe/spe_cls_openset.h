#pragma once

#include "algo/base/net_algo.h"
#include "algo/spe/decision_tree.h"
#include "algo/spe/spe_config.h"

namespace zarn {

enum OpenSetResult {
    OPENSET_CLS_SELECT = 0,   ///< tags: chosen feature channels
    OPENSET_CLS_BASE = 1,     ///< tags: the general classes
    OPENSET_CLS_CLUSTER = 2,  ///< tags: boosted trees over groups of feature channels
    OPENSET_MAP_FEATURE = 3,  ///< the projected features
};

struct SpeOpenSetProcParam {
    int32_t rotation = 0;
    VImageF image{};
    ZARNTagData* baseTag = nullptr;
    ZARNTagData* selTag = nullptr;
    ZARNTagData* binTag = nullptr;
    ZARNMapData* mapData = nullptr;
};

/// Scene classes that a configuration can add to without a new network: beside its general classes
/// the network gives 1024 features, which become tags singly or through boosted trees.
class SpeOpenSet : public NetAlgo<SpeOpenSetProcParam, SpeOpenSetConfig> {
public:
    using NetAlgo::NetAlgo;

    int getTagNum(OpenSetResult kind) const;
    static MapInfo getMapInfo(OpenSetResult kind);

    /// Reads the booster file anew, then loads the network.
    int init() override;
    int process(SpeOpenSetProcParam& param) override;

private:
    int checkModel() const override;
    int checkCluster(const ClsCluster& cluster) const;

    int getResult(ZARNTagData* result, const SpeOpenSetConfig* cfg, OpenSetResult kind) const;
    int getResult(ZARNMapData* result, const SpeOpenSetConfig* cfg, OpenSetResult kind) const;
    ZARNTag clusterTag(int index, const ClsCluster& cluster) const;

    /// The probability in one channel of an output.
    float scoreOf(int outputIndex, int channel) const;

    DecisionTree mTree;
};

}  // namespace zarn
