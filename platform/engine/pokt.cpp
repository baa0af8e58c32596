// libpokt.so: the engine's C interface. A net holds one model and is its own one session. Tensors
// are always in batch, height, width, channel order, without gaps. A null handle gives kInvalid,
// null or 0.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "pokt_core.h"

using namespace pokt;

namespace {

constexpr int32_t kFormatNhwc = 1;
constexpr const char* kVersion = "1.0.0";

/// A session's tensor stands for a boundary of the model; a host tensor for memory of the caller.
struct Tensor {
    Layout layout;
    const Boundary* boundary = nullptr;
    void* data = nullptr;
    std::unique_ptr<void, decltype(&std::free)> ownData{nullptr, &std::free};
};

struct Net {
    Model model;
    std::vector<Tensor> tensors[2];  ///< by Side
    bool hasSession = false;
};

void closeSession(Net& net) {
    net.tensors[kInput].clear();
    net.tensors[kOutput].clear();
    net.hasSession = false;
}

bool isOpen(const Net* session) {
    return session && session->hasSession;
}

int32_t tensorCount(const Net* session, Side side) {
    return isOpen(session) ? static_cast<int32_t>(session->tensors[side].size()) : 0;
}

Tensor* tensorAt(Net* session, Side side, ptrdiff_t index) {
    const bool exists = index >= 0 && index < tensorCount(session, side);
    return exists ? &session->tensors[side][index] : nullptr;
}

Tensor* tensorNamed(Net* session, Side side, const char* name) {
    const Boundary* found = isOpen(session) && name ? session->model.find(side, name) : nullptr;
    return found ? tensorAt(session, side, found - session->model.boundaries(side).data())
                 : nullptr;
}

bool isValid(const Layout& layout) {
    const double bytes =
        1.0 * layout.height * layout.width * layout.channels * elementBytes(layout.type);
    return layout.height > 0 && layout.width > 0 && bytes > 0 && bytes <= INT32_MAX;
}

bool isHost(const Tensor* tensor) {
    return tensor && !tensor->boundary;
}

Layout layoutOf(const Tensor* tensor) {
    return tensor ? tensor->layout : Layout{0, 0, 0, 0};
}

/// A host tensor's memory no longer fits once its layout has changed.
int32_t setLayout(Tensor* tensor, const Layout& layout) {
    if (!isHost(tensor) || !isValid(layout)) {
        return kInvalid;
    }
    *tensor = {layout};
    return kOk;
}

bool canTransfer(const Tensor* session, const Tensor* host) {
    return session && session->boundary && isHost(host) && host->data &&
           session->layout.height == host->layout.height &&
           session->layout.width == host->layout.width &&
           session->layout.channels == host->layout.channels;
}

template <typename T>
int32_t readField(const Tensor* tensor, T Boundary::*field, T* value) {
    if (!tensor || !tensor->boundary || !value) {
        return kInvalid;
    }
    *value = tensor->boundary->*field;
    return kOk;
}

}  // namespace

#pragma GCC visibility push(default)
extern "C" {

// ---- The platform ------------------------------------------------------------------------------

const char* poktGetVersion() {
    return kVersion;
}
int32_t poktCheckVersion(const char* version) {
    return version && std::string_view(version) == kVersion ? kOk : kUnsupported;
}
int32_t poktPlatformInit() {
    return kOk;
}
int32_t poktPlatformUninit() {
    return kOk;
}

// ---- Nets --------------------------------------------------------------------------------------

Net* poktNetCreate() {
    return new (std::nothrow) Net;
}
void poktNetDestroy(Net* net) {
    delete net;
}

// Whatever is asked for, the model runs in floats on the caller's thread.
int32_t poktNetSetInferenceType(Net* net, uint32_t /*kind*/) {
    return net ? kOk : kInvalid;
}
int32_t poktNetSetThreadsNum(Net* net, uint32_t /*count*/) {
    return net ? kOk : kInvalid;
}

int32_t poktNetUnloadModel(Net* net) {
    if (!net) {
        return kInvalid;
    }
    closeSession(*net);
    net->model.unload();
    return kOk;
}

int32_t poktNetLoadModelFromMemory(Net* net, const char* bytes, uint64_t size, int32_t /*flags*/) {
    return bytes && poktNetUnloadModel(net) == kOk ? net->model.loadBytes({bytes, size}) : kInvalid;
}

int32_t poktNetLoadModelFromPath(Net* net, const char* path) {
    return poktNetUnloadModel(net) == kOk ? net->model.loadFile(path) : kInvalid;
}

const char* poktNetGetInfoString(const Net* net) {
    return net ? "ONNX on the CPU" : nullptr;
}

// ---- Sessions ----------------------------------------------------------------------------------

Net* poktNetCreateSession(Net* net, const char* /*name*/) {
    if (!net || !net->model.isLoaded() || net->hasSession) {
        return nullptr;
    }
    try {
        for (const Side side : {kInput, kOutput}) {
            for (const Boundary& boundary : net->model.boundaries(side)) {
                net->tensors[side].push_back({boundary, &boundary});
            }
        }
    } catch (const std::bad_alloc&) {
        closeSession(*net);
        return nullptr;
    }
    net->hasSession = true;
    return net;
}

Net* poktNetGetSession(Net* net, const char* /*name*/) {
    return isOpen(net) ? net : nullptr;
}

int32_t poktNetReleaseSession(Net* net, Net* session) {
    if (!isOpen(session) || session != net) {
        return kInvalid;
    }
    closeSession(*net);
    return kOk;
}

// A model is warm from its load on.
int32_t poktSessionWarmup(Net* session) {
    return isOpen(session) ? kOk : kInvalid;
}
int32_t poktSessionCooldown(Net* session) {
    return isOpen(session) ? kOk : kInvalid;
}

int32_t poktSessionRun(Net* session) {
    return isOpen(session) ? session->model.run() : kInvalid;
}

int32_t poktSessionGetNumInputs(const Net* session) {
    return tensorCount(session, kInput);
}
int32_t poktSessionGetNumOutputs(const Net* session) {
    return tensorCount(session, kOutput);
}
Tensor* poktSessionGetInputTensor(Net* session, const char* name) {
    return tensorNamed(session, kInput, name);
}
Tensor* poktSessionGetOutputTensor(Net* session, const char* name) {
    return tensorNamed(session, kOutput, name);
}
Tensor* poktSessionGetInputTensorByIndex(Net* session, int32_t index) {
    return tensorAt(session, kInput, index);
}
Tensor* poktSessionGetOutputTensorByIndex(Net* session, int32_t index) {
    return tensorAt(session, kOutput, index);
}

// ---- Host tensors ------------------------------------------------------------------------------

/// Without `allocate` the tensor has no memory until poktTensorSetHostBuffer lends it some.
Tensor* poktTensorCreate(int32_t batch, int32_t height, int32_t width, int32_t channels,
                         int32_t format, int32_t type, int32_t allocate) {
    const Layout layout{height, width, channels, type};
    if (batch != 1 || format != kFormatNhwc || !isValid(layout)) {
        return nullptr;
    }
    std::unique_ptr<Tensor> tensor(new (std::nothrow) Tensor{layout});
    if (tensor && allocate != 0) {
        tensor->ownData.reset(std::calloc(layout.bytes(), 1));
        tensor->data = tensor->ownData.get();
        return tensor->data ? tensor.release() : nullptr;
    }
    return tensor.release();
}

void poktTensorDestroy(Tensor* tensor) {
    if (isHost(tensor)) {
        delete tensor;
    }
}

int32_t poktTensorSetFormat(Tensor* tensor, int32_t format) {
    if (!isHost(tensor)) {
        return kInvalid;
    }
    return format == kFormatNhwc ? kOk : kUnsupported;
}

int32_t poktTensorSetType(Tensor* tensor, int32_t type) {
    Layout layout = layoutOf(tensor);
    layout.type = type;
    return setLayout(tensor, layout);
}

int32_t poktTensorSetShape(Tensor* tensor, int32_t batch, int32_t height, int32_t width,
                           int32_t channels) {
    return batch == 1 ? setLayout(tensor, {height, width, channels, layoutOf(tensor).type})
                      : kUnsupported;
}

int32_t poktTensorInferStride(Tensor* tensor) {
    return tensor ? kOk : kInvalid;
}

int32_t poktTensorSetHostBuffer(Tensor* tensor, void* data, int32_t size) {
    if (!isHost(tensor) || !data || size < tensor->layout.bytes()) {
        return kInvalid;
    }
    tensor->data = data;
    return kOk;
}

int32_t poktTensorUpload(Tensor* session, const Tensor* host) {
    if (!canTransfer(session, host)) {
        return kInvalid;
    }
    session->boundary->upload(host->layout.type, host->data);
    return kOk;
}

int32_t poktTensorDownload(const Tensor* session, Tensor* host) {
    if (!canTransfer(session, host)) {
        return kInvalid;
    }
    session->boundary->download(host->layout.type, host->data);
    return kOk;
}

// ---- What a tensor is; strides are in elements -------------------------------------------------

void* poktTensorGetHostBuffer(const Tensor* tensor) {
    return tensor ? tensor->data : nullptr;
}
int32_t poktTensorGetFormat(const Tensor* tensor) {
    return tensor ? kFormatNhwc : 0;
}
int32_t poktTensorGetType(const Tensor* tensor) {
    return layoutOf(tensor).type;
}
int32_t poktTensorGetSizeInElements(const Tensor* tensor) {
    return layoutOf(tensor).count();
}
int32_t poktTensorGetElementBytes(const Tensor* tensor) {
    return elementBytes(layoutOf(tensor).type);
}
int32_t poktTensorGetSizeInBytes(const Tensor* tensor) {
    return layoutOf(tensor).bytes();
}
int32_t poktTensorGetBatch(const Tensor* tensor) {
    return tensor ? 1 : 0;
}
int32_t poktTensorGetChannel(const Tensor* tensor) {
    return layoutOf(tensor).channels;
}
int32_t poktTensorGetHeight(const Tensor* tensor) {
    return layoutOf(tensor).height;
}
int32_t poktTensorGetWidth(const Tensor* tensor) {
    return layoutOf(tensor).width;
}
int32_t poktTensorGetBatchStride(const Tensor* tensor) {
    return layoutOf(tensor).count();
}
int32_t poktTensorGetChannelStride(const Tensor* tensor) {
    return tensor ? 1 : 0;
}
int32_t poktTensorGetHeightStride(const Tensor* tensor) {
    return layoutOf(tensor).width * layoutOf(tensor).channels;
}
int32_t poktTensorGetWidthStride(const Tensor* tensor) {
    return layoutOf(tensor).channels;
}
int32_t poktTensorGetScale(const Tensor* tensor, float* scale) {
    return readField(tensor, &Boundary::scale, scale);
}
int32_t poktTensorGetZeroPoint(const Tensor* tensor, int32_t* zeroPoint) {
    return readField(tensor, &Boundary::zeroPoint, zeroPoint);
}

// ---- Meant for accelerators and their shared memory; the arguments are not read ----------------

#define POKT_UNSUPPORTED(name) \
    int32_t name() {           \
        return kUnsupported;   \
    }

POKT_UNSUPPORTED(poktBuildOpenclKernels)
POKT_UNSUPPORTED(poktNetSetAllocateOutput)
POKT_UNSUPPORTED(poktNetSetGpuFloat16)
POKT_UNSUPPORTED(poktNetSetPowerMode)
POKT_UNSUPPORTED(poktNetSetFrequencyHint)
POKT_UNSUPPORTED(poktNetSetDeadlineTime)
POKT_UNSUPPORTED(poktNetSetReduceUploadCount)
POKT_UNSUPPORTED(poktNetSetRuntimeSharedBuffer)
POKT_UNSUPPORTED(poktNetSetImportBufferForever)
POKT_UNSUPPORTED(poktNetSetContextCreateListAsync)
POKT_UNSUPPORTED(poktNetSetGrowHeap)
POKT_UNSUPPORTED(poktTensorSetHostBufferIon)
POKT_UNSUPPORTED(poktTensorSetOffsetedHostBuffer)
POKT_UNSUPPORTED(poktTensorGetIonDescriptor)
POKT_UNSUPPORTED(poktTensorIonRegister)
POKT_UNSUPPORTED(poktTensorIonDeregister)

Net* poktSessionClone() {
    return nullptr;
}
Tensor* poktTensorCreateIon() {
    return nullptr;
}
}
#pragma GCC visibility pop
