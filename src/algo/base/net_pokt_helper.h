#pragma once

#include "algo/base/model.h"
#include "algo/base/net_impl.h"
#include "qel/pokt_helper.h"

namespace zarn {

/// Runs a model file of the configuration through the utility library.
class NetImplBaseOnPoktHelper final : public NetImpl {
public:
    int init(const ModelConfig& cfg, BuffList& iBuffs, BuffList& oBuffs);
    int forward(const BuffList& iBuffs, const BuffList& oBuffs) override;
    int deinit() override;

private:
    int initIOBuffs(const qel::POKTInitParam& param, BuffList& iBuffs, BuffList& oBuffs);

    qel::POKTHelper poktHelper;
};

}  // namespace zarn
