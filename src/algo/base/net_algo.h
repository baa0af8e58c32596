#pragma once

#include "algo/base/algo.h"
#include "algo/base/net_contract.h"
#include "algo/base/tensor.h"

namespace zarn {

/// An algorithm with one configured network. It adds checkModel() and process(P&), and the size
/// queries for its results.
template <typename P, typename Config>
class NetAlgo : public AlgoBase<P> {
public:
    /// The section outlives the algorithm.
    explicit NetAlgo(const Config* cfg) : mCfg(cfg) {}

    int init() override {
        if (!mCfg->isValid) {
            return HBXResultUnsupported;
        }
        ZARN_RETURN_IF_ERROR(mNet.load(mCfg->model));
        const int fit = checkModel();
        if (fit != HBXResultSuccess) {
            mNet.unload();
        }
        return fit;
    }

    int deinit() override { return mNet.unload(); }

protected:
    /// Refuses a freshly loaded model whose buffers do not fit the algorithm (net_contract.h).
    virtual int checkModel() const = 0;

    const qel::POKTBuff& input(int index = 0) const { return mNet.getIBuffs()[index]; }
    const qel::POKTBuff& output(int index = 0) const { return mNet.getOBuffs()[index]; }

    const Config* mCfg;
    Net mNet;
};

}  // namespace zarn

/// The first line of most process functions.
#define ZARN_REQUIRE_LOADED(net) \
    ZARN_REQUIRE((net).isLoaded(), HBXResultNotReady, "Net seems not loaded!")
