/*
 * Runs a model through the engine functions that POKTSymbol provides. For each named node, init
 * pairs the session's tensor with a host tensor created here, and describes the pair as one buffer
 * descriptor. forward checks the Net's descriptors against these pairs, sets the Net's memory as
 * the host tensors' buffers, uploads the inputs, runs the session and downloads the outputs. The
 * pairs, the session and the net are members, so that release() can give back whatever exists,
 * however far init has come.
 */
#include "algo/base/net_pokt_interface.h"

#include <iterator>
#include <utility>

#include "algo/base/pokt_symbol.h"
#include "base/check.h"

namespace zarn {
namespace {

using Bindings = std::vector<TensorBinding>;

const POKTSymbol& engine() {
    return POKTSymbol::instance();
}

// init, forward and deinit call this before they use any other function of the engine.
int checkEngine() {
    ZARN_REQUIRE(engine().isValid(), HBXResultEngineUnavailable,
                 "POKTSymbol::instance is not valid!");
    return HBXResultSuccess;
}

// For the other kinds openSession leaves desc.frequency unused.
bool takesFrequencyHint(uint32_t inference) {
    return inference == 6 || inference == 7;
}

/// The element type in which the host exchanges a tensor. Most inference kinds dictate it.
int32_t hostTypeOf(int32_t tensorType, uint32_t inference, bool isInput) {
    // For kind 4 an input is exchanged as uint8 and an output as int8, whatever the tensor's own
    // type is. Under default a tensor of type 7 becomes float32, while other types except 9 stay
    // as they are.
    switch (inference) {
        case 1:
        case 2:
        case 5:
        case 12: return qel::kBuffFloat32;
        case 3: return qel::kBuffUint8;
        case 4:
        case 10: return isInput ? qel::kBuffUint8 : qel::kBuffInt8;
        default:  // 7 and 9 are the engine's other float types
            return tensorType == 7 || tensorType == 9 ? qel::kBuffFloat32 : tensorType;
    }
}

/// The dimensions, type and size of a tensor.
qel::POKTBuff layoutOf(void* tensor) {
    // Leaves out the data pointer, scale and zero point, which describe() fills in.
    return {.batchNum = engine().poktTensorGetBatch(tensor),
            .buffHei = engine().poktTensorGetHeight(tensor),
            .buffWid = engine().poktTensorGetWidth(tensor),
            .chanNum = engine().poktTensorGetChannel(tensor),
            .buffType = engine().poktTensorGetType(tensor),
            .buffLen = engine().poktTensorGetSizeInBytes(tensor)};
}

// Appends one pair to `bindings`. The position in that list later becomes the index of the Net's
// buffer.
int bindNode(void* sess, const char* name, uint32_t inference, bool isInput, Bindings& bindings) {
    void* tensor = isInput ? engine().poktSessionGetInputTensor(sess, name)
                           : engine().poktSessionGetOutputTensor(sess, name);
    // Nothing has been appended yet, so a node that the session does not know leaves no entry
    // behind.
    ZARN_REQUIRE(tensor, HBXResultInvalidParam, "%s failed! inference %d name %s",
                 isInput ? "poktSessionGetInputTensor" : "poktSessionGetOutputTensor", inference,
                 printable(name));

    // Listed first, so that the host tensor has an owner from its creation on.
    TensorBinding& binding = bindings.emplace_back(TensorBinding{tensor, nullptr, name});
    const qel::POKTBuff layout = layoutOf(tensor);
    const int32_t format = engine().poktTensorGetFormat(tensor);
    // The host tensor copies the shape of the session's tensor but takes its element type from
    // hostTypeOf. Format 0 is replaced by 1; other formats are kept. If creation fails, the entry
    // stays in the list with a null host tensor, which unbind() skips.
    binding.hostTensor = engine().poktTensorCreate(
        layout.batchNum, layout.buffHei, layout.buffWid, layout.chanNum, format == 0 ? 1 : format,
        hostTypeOf(layout.buffType, inference, isInput), 0);
    ZARN_REQUIRE(binding.hostTensor, HBXResultInvalidParam, "poktTensorCreate failed! inference %d",
                 inference);
    return HBXResultSuccess;
}

// Type and size come from the host tensor, because that is the form in which an algorithm reads
// and writes the data. Scale and zero point come from the session's tensor.
int describe(const Bindings& bindings, BuffList& buffs) {
    for (const TensorBinding& binding : bindings) {
        qel::POKTBuff buff = layoutOf(binding.hostTensor);
        // Only a first value: Net::load points the descriptor at a slice of its own block
        // afterwards.
        buff.buff = engine().poktTensorGetHostBuffer(binding.hostTensor);
        int ret = engine().poktTensorGetScale(binding.sessTensor, &buff.scale);
        ZARN_REQUIRE(ret == 0, HBXResultInvalidParam, "poktTensorGetScale failed! ret %d", ret);
        ret = engine().poktTensorGetZeroPoint(binding.sessTensor, &buff.zeroPoint);
        ZARN_REQUIRE(ret == 0, HBXResultInvalidParam, "poktTensorGetZeroPoint failed! ret %d", ret);
        buffs.push_back(buff);
    }
    return HBXResultSuccess;
}

// Reads buffs[i] for every binding, so `buffs` must be at least as long as `bindings`; forward
// makes sure of that first.
int checkShapes(const Bindings& bindings, const BuffList& buffs) {
    for (size_t i = 0; i < bindings.size(); ++i) {
        const qel::POKTBuff t = layoutOf(bindings[i].hostTensor);
        const qel::POKTBuff& b = buffs[i];
        ZARN_REQUIRE(
            t.batchNum == b.batchNum && t.buffHei == b.buffHei && t.buffWid == b.buffWid &&
                t.chanNum == b.chanNum && t.buffLen == b.buffLen,
            HBXResultInvalidParam,
            "Invalid tensor shape! tensor_nhwc_l %d %d %d %d %d buff_nhwc_l %d %d %d %d %d",
            t.batchNum, t.buffHei, t.buffWid, t.chanNum, t.buffLen, b.batchNum, b.buffHei,
            b.buffWid, b.chanNum, b.buffLen);
    }
    return HBXResultSuccess;
}

// Makes each host tensor use the Net's slice, so that uploads take what the algorithm has written
// there and downloads put the results where it reads them. The memory still belongs to the Net.
int lendBuffers(const Bindings& bindings, const BuffList& buffs) {
    for (size_t i = 0; i < bindings.size(); ++i) {
        ZARN_STEP("poktTensorSetHostBuffer",
                  engine().poktTensorSetHostBuffer(bindings[i].hostTensor, buffs[i].buff,
                                                   buffs[i].buffLen));
    }
    return HBXResultSuccess;
}

// Destroys only the host tensors, which bindNode created; the session's tensors were merely looked
// up. The cleared list makes a second call do nothing.
void unbind(Bindings& bindings) {
    for (const TensorBinding& binding : bindings) {
        if (binding.hostTensor) {
            engine().poktTensorDestroy(binding.hostTensor);
        }
    }
    bindings.clear();
}

}  // namespace

// Finds something to release only when an exception has cut init short.
NetImplBaseOnPoktInterface::~NetImplBaseOnPoktInterface() {
    release();
}

// Either failure releases everything that was opened up to then, since Net calls deinit only after
// a successful init.
int NetImplBaseOnPoktInterface::init(const ModelDesc& desc, BuffList& iBuffs, BuffList& oBuffs) {
    ZARN_RETURN_IF_ERROR(checkEngine());
    if (const int ret = initNet(desc); ret != 0) {
        ZARN_LOGE("initNet failed! ret %d", ret);
        release();
        return ret;
    }
    if (const int ret = initBuffs(iBuffs, oBuffs); ret != 0) {
        ZARN_LOGE("initBuffs failed!");
        release();
        return ret;
    }
    ZARN_LOGD("this %p sess %p net %p", static_cast<void*>(this), sess, net);
    return HBXResultSuccess;
}

int NetImplBaseOnPoktInterface::initNet(const ModelDesc& desc) {
    ZARN_LOGD(
        "inference %d modelBuff %p modelSize %d sessionName %s oNodeNum %d modelPath %s modelName "
        "%s",
        desc.inference, desc.modelBuff, static_cast<int>(desc.modelSize),
        printable(desc.sessionName), desc.oNodeNum, printable(desc.modelPath),
        printable(desc.modelName));
    // Both counts are checked against the capacity of the name arrays before the loops below index
    // them.
    ZARN_CHECK(desc.iNodeNum <= std::ssize(desc.iNodeNames), HBXResultInvalidParam);
    ZARN_CHECK(desc.oNodeNum <= std::ssize(desc.oNodeNames), HBXResultInvalidParam);

    // The tensors are looked up in the session, so it has to be open before the first bindNode.
    ZARN_RETURN_IF_ERROR(openSession(desc));
    for (int i = 0; i < desc.iNodeNum; ++i) {
        ZARN_RETURN_IF_ERROR(bindNode(sess, desc.iNodeNames[i], desc.inference, true, iTensors));
    }
    for (int i = 0; i < desc.oNodeNum; ++i) {
        ZARN_RETURN_IF_ERROR(bindNode(sess, desc.oNodeNames[i], desc.inference, false, oTensors));
    }
    return HBXResultSuccess;
}

// Stores net and session in the members as soon as they are created, so that a failure in a later
// step leaves them where release() finds them. Inference type, frequency and thread number are set
// before the model is loaded.
int NetImplBaseOnPoktInterface::openSession(const ModelDesc& desc) {
    net = engine().poktNetCreate();
    ZARN_REQUIRE(net, HBXResultEngineUnavailable, "poktNetCreate failed! inference %d",
                 desc.inference);
    engine().poktNetSetInferenceType(net, desc.inference);
    if (takesFrequencyHint(desc.inference)) {
        engine().poktNetSetFrequencyHint(net, desc.frequency);
    }
    engine().poktNetSetThreadsNum(net, desc.threadNum);

    // A model in memory takes precedence over the path. A buffer with size 0 counts as absent, and
    // the path is used.
    int ret = desc.modelBuff && desc.modelSize != 0
                  ? engine().poktNetLoadModelFromMemory(net, desc.modelBuff, desc.modelSize, 0)
                  : engine().poktNetLoadModelFromPath(net, desc.modelPath);
    ZARN_REQUIRE(ret == 0, HBXResultInvalidParam, "poktNetLoadModel failed! inference %d ret %d",
                 desc.inference, ret);

    sess = engine().poktNetCreateSession(net, desc.sessionName);
    ZARN_REQUIRE(sess, HBXResultInvalidParam, "poktNetCreateSession failed! inference %d",
                 desc.inference);
    ret = engine().poktSessionWarmup(sess);
    ZARN_REQUIRE(ret == 0, HBXResultInvalidParam, "poktSessionWarmup failed! inference %d ret %d",
                 desc.inference, ret);
    return HBXResultSuccess;
}

int NetImplBaseOnPoktInterface::initBuffs(BuffList& iBuffs, BuffList& oBuffs) {
    ZARN_RETURN_IF_ERROR(describe(iTensors, iBuffs));
    return describe(oTensors, oBuffs);
}

int NetImplBaseOnPoktInterface::forward(const BuffList& iBuffs, const BuffList& oBuffs) {
    ZARN_RETURN_IF_ERROR(checkEngine());
    // Extra descriptors are allowed and ignored, but with fewer than there are tensors the loops
    // below would read past the end of a list.
    ZARN_REQUIRE(
        iBuffs.size() >= iTensors.size() && oBuffs.size() >= oTensors.size(), HBXResultInvalidParam,
        "tensors.size not match! iTensors.size %ld iBuffs.size %ld oTensors.size %ld oBuffs.size "
        "%ld",
        std::ssize(iTensors), std::ssize(iBuffs), std::ssize(oTensors), std::ssize(oBuffs));
    // Inputs and outputs are both checked before any buffer is lent, so a mismatch leaves the host
    // tensors as they were.
    ZARN_RETURN_IF_ERROR(checkShapes(iTensors, iBuffs));
    ZARN_RETURN_IF_ERROR(checkShapes(oTensors, oBuffs));
    ZARN_RETURN_IF_ERROR(lendBuffers(iTensors, iBuffs));
    ZARN_RETURN_IF_ERROR(lendBuffers(oTensors, oBuffs));

    // The session works on its own tensors: inputs must be uploaded before the run, and the
    // results reach the Net's block only with the download after it.
    for (const TensorBinding& input : iTensors) {
        ZARN_STEP("poktTensorUpload",
                  engine().poktTensorUpload(input.sessTensor, input.hostTensor));
    }
    ZARN_STEP("poktSessionRun", engine().poktSessionRun(sess));
    for (const TensorBinding& output : oTensors) {
        ZARN_STEP("poktTensorDownload",
                  engine().poktTensorDownload(output.sessTensor, output.hostTensor));
    }
    return HBXResultSuccess;
}

int NetImplBaseOnPoktInterface::deinit() {
    ZARN_RETURN_IF_ERROR(checkEngine());
    ZARN_LOGD("deinit this %p sess %p net %p", static_cast<void*>(this), sess, net);
    return release();
}

// Goes against the order of creation: host tensors, then session, then net. Each handle is set to
// null as it is given up, so the destructor's call after a deinit finds nothing left, and a partly
// completed init is released the same way.
int NetImplBaseOnPoktInterface::release() {
    unbind(iTensors);
    unbind(oTensors);
    if (sess) {
        engine().poktSessionCooldown(std::exchange(sess, nullptr));
    }
    if (net) {
        engine().poktNetDestroy(std::exchange(net, nullptr));
    }
    return HBXResultSuccess;
}

}  // namespace zarn
