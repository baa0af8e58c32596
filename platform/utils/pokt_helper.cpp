#include "qel/pokt_helper.h"

#include <algorithm>
#include <new>

#include "pokt_core.h"

namespace qel {
namespace {

struct Binding {
    std::string name;
    const pokt::Boundary* boundary;
    void* data = nullptr;
};

bool bindAll(const pokt::Model& model, pokt::Side side, const std::vector<POKTNode>& nodes,
             std::vector<Binding>& bindings) {
    for (const POKTNode& node : nodes) {
        if (!bindings.emplace_back(Binding{node.name, model.find(side, node.name)}).boundary) {
            return false;
        }
    }
    return true;
}

}  // namespace

struct POKTHelper::State {
    pokt::Model model;
    std::vector<Binding> inputs;
    std::vector<Binding> outputs;

    Binding* find(int32_t kind, int32_t index, const char* name) {
        if (kind != kInput && kind != kOutput) {
            return nullptr;
        }
        std::vector<Binding>& list = kind == kInput ? inputs : outputs;
        const ptrdiff_t at =
            name ? std::ranges::find(list, name, &Binding::name) - list.begin() : index;
        return at >= 0 && at < std::ssize(list) ? &list[at] : nullptr;
    }
};

POKTHelper::POKTHelper() = default;
POKTHelper::~POKTHelper() = default;

int POKTHelper::init(const POKTInitParam& param, MemAlloctor* /*alloctor*/, int32_t loadType) try {
    mState.reset();
    if (loadType != kLoadFromFile) {
        return pokt::kInvalid;
    }
    auto state = std::make_unique<State>();
    if (const int result = state->model.loadFile(param.modelPath.c_str()); result != pokt::kOk) {
        return result;
    }
    if (!bindAll(state->model, pokt::kInput, param.inputNodes, state->inputs) ||
        !bindAll(state->model, pokt::kOutput, param.outputNodes, state->outputs)) {
        return pokt::kInvalid;
    }
    mState = std::move(state);
    return pokt::kOk;
} catch (const std::bad_alloc&) {
    return pokt::kNoMemory;
}

int POKTHelper::deinit() {
    mState.reset();
    return pokt::kOk;
}

int POKTHelper::getBuff(POKTBuff& buff, int32_t kind, int32_t index, const char* name) const {
    const Binding* binding = mState ? mState->find(kind, index, name) : nullptr;
    if (!binding) {
        return mState ? pokt::kInvalid : pokt::kNotReady;
    }
    const pokt::Boundary& boundary = *binding->boundary;
    buff = {.batchNum = 1,
            .buffHei = boundary.height,
            .buffWid = boundary.width,
            .chanNum = boundary.channels,
            .buffType = boundary.type,
            .buffLen = boundary.bytes(),
            .buff = binding->data,
            .scale = boundary.scale,
            .zeroPoint = boundary.zeroPoint};
    return pokt::kOk;
}

int POKTHelper::setBuff(POKTBuff& buff, int32_t kind, int32_t index, const char* name) {
    Binding* binding = mState ? mState->find(kind, index, name) : nullptr;
    if (!binding) {
        return mState ? pokt::kInvalid : pokt::kNotReady;
    }
    const pokt::Boundary& boundary = *binding->boundary;
    if (!buff.buff || buff.buffType != boundary.type || buff.buffLen < boundary.bytes()) {
        return pokt::kInvalid;
    }
    binding->data = buff.buff;
    return pokt::kOk;
}

int POKTHelper::run() {
    if (!mState || !std::ranges::all_of(mState->inputs, &Binding::data) ||
        !std::ranges::all_of(mState->outputs, &Binding::data)) {
        return pokt::kNotReady;
    }
    for (const Binding& input : mState->inputs) {
        input.boundary->upload(input.boundary->type, input.data);
    }
    if (const int result = mState->model.run(); result != pokt::kOk) {
        return result;
    }
    for (const Binding& output : mState->outputs) {
        output.boundary->download(output.boundary->type, output.data);
    }
    return pokt::kOk;
}

}  // namespace qel
