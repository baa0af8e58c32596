#pragma once

#include <vector>

#include "algo/base/model.h"
#include "algo/base/net_impl.h"

namespace zarn {

struct TensorBinding {
    void* sessTensor = nullptr;  ///< the session's own
    void* hostTensor = nullptr;  ///< ours; it lends the engine a Net's buffer
    const char* nodeName = nullptr;
};

/// Runs a compiled-in model through the entry points of libpokt.so.
class NetImplBaseOnPoktInterface final : public NetImpl {
public:
    ~NetImplBaseOnPoktInterface() override;

    int init(const ModelDesc& desc, BuffList& iBuffs, BuffList& oBuffs);
    int forward(const BuffList& iBuffs, const BuffList& oBuffs) override;
    int deinit() override;

private:
    int initNet(const ModelDesc& desc);
    int openSession(const ModelDesc& desc);
    int initBuffs(BuffList& iBuffs, BuffList& oBuffs);
    int release();

    void* net = nullptr;
    void* sess = nullptr;
    std::vector<TensorBinding> iTensors;
    std::vector<TensorBinding> oTensors;
};

}  // namespace zarn
