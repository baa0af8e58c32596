// The memory pool of the CV kernels, over the system allocator. There is one pool, the process
// heap: every manager handle, null included, stands for it, and it keeps no statistics.

#include <cstdint>
#include <cstdlib>

namespace {

char theManager;

void* allocate(int32_t size) {
    return size > 0 ? std::malloc(size) : nullptr;
}

}  // namespace

#pragma GCC visibility push(default)
extern "C" {

void* ntiLegacyMemMgrCreate() {
    return &theManager;
}

void* ntiLegacyMemMgrCreateV1() {
    return &theManager;
}

void* ntiLegacyMemMgrCreateV2() {
    return &theManager;
}

void ntiLegacyMemMgrDestroy(void* /*manager*/) {}

void* ntiLegacyMemAlloc(void* /*manager*/, int32_t size, int32_t /*kind*/, int32_t /*flags*/,
                        const char* /*tag*/, int32_t /*line*/) {
    return allocate(size);
}

void ntiLegacyMemFree(void* /*manager*/, void* block) {
    std::free(block);
}

int32_t ntiLegacyGetMaxAllocMemSize(void* /*manager*/) {
    return INT32_MAX;
}

int32_t ntiLegacyMemGetUsedSize(void* /*manager*/) {
    return 0;
}

void ntiLegacyMemDumpMemMgrStack(void* /*manager*/) {}

// No other processor shares this memory, so there is no cache to keep in step.
void MemPoolCpuCacheSyncStart(void* /*block*/) {}
void MemPoolCpuCacheSyncEnd(void* /*block*/) {}

void* MemPoolAlloc(void* /*manager*/, int32_t size) {
    return allocate(size);
}

void MemPoolFree(void* /*manager*/, void* block) {
    std::free(block);
}
}
#pragma GCC visibility pop
