/*
 * Runs a model file through qel::POKTHelper. init turns the space-separated node lists of the
 * configuration into node names, initialises the helper with them and collects one descriptor per
 * node. Each forward then hands the helper all input and output descriptors, which by now point
 * into the Net's block, and runs it. Nodes are addressed by their position in the lists, so that
 * order must stay the same throughout.
 */
#include "algo/base/net_pokt_helper.h"

#include <algorithm>
#include <string_view>

#include "base/check.h"

namespace zarn {
namespace {

using qel::POKTHelper;

// Several spaces in a row, or spaces at either end, yield no empty names: "a  b " gives the nodes
// a and b.
void splitNodeList(std::string_view list, std::vector<qel::POKTNode>& nodes) {
    for (size_t start = 0; start < list.size();) {
        // After the last name find returns npos. Without the limit, end + 1 would wrap around to 0
        // and the loop would start over.
        const size_t end = std::min(list.find(' ', start), list.size());
        if (end > start) {
            nodes.push_back({std::string(list.substr(start, end - start))});
        }
        start = end + 1;
    }
}

// Appends descriptor i for node i. After a failure the list may hold the earlier ones, but the
// caller gives up the whole load then.
int getBuffs(const POKTHelper& helper, POKTHelper::BuffKind kind,
             const std::vector<qel::POKTNode>& nodes, BuffList& buffs) {
    for (int i = 0; i < std::ssize(nodes); ++i) {
        qel::POKTBuff buff;
        const int ret = helper.getBuff(buff, kind, i, nullptr);
        ZARN_REQUIRE(ret == 0, ret, "helper.getBuff failed! idx %d name %s ret %d", i,
                     nodes[i].name.c_str(), ret);
        buffs.push_back(buff);
    }
    return HBXResultSuccess;
}

int setBuffs(POKTHelper& helper, POKTHelper::BuffKind kind, const BuffList& buffs) {
    for (int i = 0; i < std::ssize(buffs); ++i) {
        // The call works on a copy, so the Net's own descriptor stays as it is; the copy still
        // points to the same slice.
        qel::POKTBuff copy = buffs[i];
        ZARN_STEP("setBuff", helper.setBuff(copy, kind, i, nullptr));
    }
    return HBXResultSuccess;
}

}  // namespace

int NetImplBaseOnPoktHelper::init(const ModelConfig& cfg, BuffList& iBuffs, BuffList& oBuffs) {
    qel::POKTInitParam param{.modelPath = cfg.ModelPath,
                             .modelName = cfg.name,
                             .inference = static_cast<int32_t>(cfg.inference),
                             .threadNum = static_cast<int32_t>(cfg.threadNum),
                             .frequency = static_cast<int32_t>(cfg.frequency),
                             .powerMode = static_cast<int32_t>(cfg.powerMode)};
    // Both lists have to be in param before the helper is initialised with it, and initIOBuffs
    // counts on them again afterwards.
    splitNodeList(cfg.INodeList, param.inputNodes);
    splitNodeList(cfg.ONodeList, param.outputNodes);
    ZARN_STEP("poktHelper.init", poktHelper.init(param, nullptr, POKTHelper::kLoadFromFile));

    const int ret = initIOBuffs(param, iBuffs, oBuffs);
    if (ret != 0) {
        ZARN_LOGE("initIOBuffs failed! ret %d", ret);
        // The helper is already initialised at this point, and Net calls no deinit after a failed
        // init.
        poktHelper.deinit();
    }
    return ret;
}

int NetImplBaseOnPoktHelper::initIOBuffs(const qel::POKTInitParam& param, BuffList& iBuffs,
                                         BuffList& oBuffs) {
    ZARN_RETURN_IF_ERROR(getBuffs(poktHelper, POKTHelper::kInput, param.inputNodes, iBuffs));
    return getBuffs(poktHelper, POKTHelper::kOutput, param.outputNodes, oBuffs);
}

// A descriptor that the helper refuses ends the call before anything runs.
int NetImplBaseOnPoktHelper::forward(const BuffList& iBuffs, const BuffList& oBuffs) {
    ZARN_RETURN_IF_ERROR(setBuffs(poktHelper, POKTHelper::kInput, iBuffs));
    ZARN_RETURN_IF_ERROR(setBuffs(poktHelper, POKTHelper::kOutput, oBuffs));
    return poktHelper.run();
}

int NetImplBaseOnPoktHelper::deinit() {
    return poktHelper.deinit();
}

}  // namespace zarn
