#pragma once

#include <cstdint>
#include <type_traits>

// The engine's entry points, in the order of their lookup. Those that the library never calls are
// listed as void().
// clang-format off
#define ZARN_POKT_ENTRY_POINTS(REQUIRED, OPTIONAL) \
    REQUIRED(poktGetVersion, void()) \
    REQUIRED(poktCheckVersion, void()) \
    REQUIRED(poktPlatformInit, void()) \
    REQUIRED(poktPlatformUninit, void()) \
    REQUIRED(poktBuildOpenclKernels, void()) \
    REQUIRED(poktNetCreate, void*()) \
    REQUIRED(poktNetDestroy, void(void*)) \
    REQUIRED(poktNetSetAllocateOutput, void()) \
    REQUIRED(poktNetSetInferenceType, int32_t(void*, uint32_t)) \
    REQUIRED(poktNetSetThreadsNum, int32_t(void*, uint32_t)) \
    REQUIRED(poktNetSetGpuFloat16, void()) \
    REQUIRED(poktNetSetPowerMode, void()) \
    REQUIRED(poktNetSetFrequencyHint, int32_t(void*, uint32_t)) \
    REQUIRED(poktNetSetDeadlineTime, void()) \
    REQUIRED(poktNetSetReduceUploadCount, void()) \
    REQUIRED(poktNetSetRuntimeSharedBuffer, void()) \
    REQUIRED(poktNetSetImportBufferForever, void()) \
    OPTIONAL(poktNetSetContextCreateListAsync, void()) \
    REQUIRED(poktNetLoadModelFromMemory, int32_t(void*, const void*, uint64_t, int32_t)) \
    REQUIRED(poktNetLoadModelFromPath, int32_t(void*, const char*)) \
    REQUIRED(poktNetUnloadModel, void()) \
    REQUIRED(poktNetCreateSession, void*(void*, const char*)) \
    REQUIRED(poktNetGetSession, void()) \
    REQUIRED(poktNetReleaseSession, void()) \
    REQUIRED(poktNetGetInfoString, void()) \
    REQUIRED(poktSessionClone, void()) \
    REQUIRED(poktSessionWarmup, int32_t(void*)) \
    REQUIRED(poktSessionCooldown, int32_t(void*)) \
    REQUIRED(poktSessionRun, int32_t(void*)) \
    REQUIRED(poktSessionGetInputTensor, void*(void*, const char*)) \
    REQUIRED(poktSessionGetInputTensorByIndex, void()) \
    REQUIRED(poktSessionGetOutputTensor, void*(void*, const char*)) \
    REQUIRED(poktSessionGetOutputTensorByIndex, void()) \
    REQUIRED(poktSessionGetNumInputs, void()) \
    REQUIRED(poktSessionGetNumOutputs, void()) \
    REQUIRED(poktTensorCreate, void*(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)) \
    REQUIRED(poktTensorCreateIon, void()) \
    REQUIRED(poktTensorDestroy, void(void*)) \
    REQUIRED(poktTensorUpload, int32_t(void*, void*)) \
    REQUIRED(poktTensorDownload, int32_t(void*, void*)) \
    REQUIRED(poktTensorSetFormat, void()) \
    REQUIRED(poktTensorSetType, void()) \
    REQUIRED(poktTensorSetShape, void()) \
    REQUIRED(poktTensorInferStride, void()) \
    REQUIRED(poktTensorSetHostBuffer, int32_t(void*, void*, int32_t)) \
    REQUIRED(poktTensorSetHostBufferIon, void()) \
    OPTIONAL(poktTensorSetOffsetedHostBuffer, void()) \
    REQUIRED(poktTensorGetHostBuffer, void*(void*)) \
    REQUIRED(poktTensorGetIonDescriptor, void()) \
    REQUIRED(poktTensorGetFormat, int32_t(void*)) \
    REQUIRED(poktTensorGetType, int32_t(void*)) \
    REQUIRED(poktTensorGetSizeInElements, void()) \
    REQUIRED(poktTensorGetElementBytes, void()) \
    REQUIRED(poktTensorGetSizeInBytes, int32_t(void*)) \
    REQUIRED(poktTensorGetBatch, int32_t(void*)) \
    REQUIRED(poktTensorGetChannel, int32_t(void*)) \
    REQUIRED(poktTensorGetHeight, int32_t(void*)) \
    REQUIRED(poktTensorGetWidth, int32_t(void*)) \
    REQUIRED(poktTensorGetBatchStride, void()) \
    REQUIRED(poktTensorGetChannelStride, void()) \
    REQUIRED(poktTensorGetHeightStride, void()) \
    REQUIRED(poktTensorGetWidthStride, void()) \
    REQUIRED(poktTensorGetScale, int32_t(void*, float*)) \
    REQUIRED(poktTensorGetZeroPoint, int32_t(void*, int32_t*)) \
    OPTIONAL(poktTensorIonRegister, void()) \
    OPTIONAL(poktTensorIonDeregister, void()) \
    OPTIONAL(poktNetSetGrowHeap, void())
// clang-format on

namespace zarn {

/// The entry points of libpokt.so, which is opened at run time.
class POKTSymbol {
public:
    /// The table of the process. The first call opens the engine; a failure is final.
    static const POKTSymbol& instance();

    POKTSymbol();
    ~POKTSymbol();
    POKTSymbol(const POKTSymbol&) = delete;
    POKTSymbol& operator=(const POKTSymbol&) = delete;

    /// No entry point may be called unless this holds.
    bool isValid() const { return mHandle != nullptr; }

#define ZARN_POKT_MEMBER(name, Type) std::add_pointer_t<Type> name = nullptr;
    ZARN_POKT_ENTRY_POINTS(ZARN_POKT_MEMBER, ZARN_POKT_MEMBER)
#undef ZARN_POKT_MEMBER

private:
    /// Closes the engine when it lacks a required name, and does nothing from then on.
    void* lookUp(const char* name, bool isRequired);

    void* mHandle = nullptr;
};

}  // namespace zarn
