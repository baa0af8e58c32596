#include "imgproc/nti_memory.h"

#include <dlfcn.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ntiBase/nti_log.h"

namespace zarn {
namespace {

// ---- The guarded heap --------------------------------------------------------------------------

using Guard = std::array<uint8_t, 16>;
constexpr Guard kGuard = {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32};

/// What stands before the caller's bytes. A second guard follows them.
struct BlockHeader {
    int32_t length;
    alignas(8) int32_t inUse;
    alignas(16) Guard guard;
};
static_assert(sizeof(BlockHeader) == 32);

// ---- The pool library --------------------------------------------------------------------------

constexpr const char* kPoolLibrary = "libolmu.mempool.so";

/// A library that lacks any of these is not the pool that we know, though only two are called.
constexpr std::array kPoolNames = {
    "ntiLegacyMemMgrCreate",
    "ntiLegacyMemMgrCreateV1",
    "ntiLegacyMemMgrCreateV2",
    "ntiLegacyMemAlloc",
    "ntiLegacyMemFree",
    "ntiLegacyMemMgrDestroy",
    "ntiLegacyGetMaxAllocMemSize",
    "ntiLegacyMemGetUsedSize",
    "ntiLegacyMemDumpMemMgrStack",
    "MemPoolCpuCacheSyncStart",
    "MemPoolCpuCacheSyncEnd",
    "MemPoolAlloc",
    "MemPoolFree",
};

/// The binding to the pool library. It has no destructor: static objects, ours or the host's, may
/// still give blocks back while the process exits.
class olmuCVMemPoolSymbols {
public:
    /// The binding, or null after a message when there is no pool.
    static const olmuCVMemPoolSymbols* instance() {
        static const olmuCVMemPoolSymbols symbols;
        NTI_REQUIRE(symbols.mLoaded, nullptr,
                    "[olmuCVMemPoolSymbols::instance] failed to load olmu mempool symbols");
        return &symbols;
    }

    void* allocate(void* memMgr, int size, int kind, int flags, const char* tag, int line) const {
        using Function = void* (*)(void*, int32_t, int32_t, int32_t, const char*, int32_t);
        return reinterpret_cast<Function>(mEntries[kAlloc])(memMgr, size, kind, flags, tag, line);
    }

    void release(void* memMgr, void* block) const {
        reinterpret_cast<void (*)(void*, void*)>(mEntries[kFree])(memMgr, block);
    }

    static void closeLibrary() {
        if (sHandle) {
            dlclose(sHandle);
            sHandle = nullptr;
        }
    }

private:
    enum { kAlloc = 3, kFree = 4 };  // places in kPoolNames

    olmuCVMemPoolSymbols() {
        sHandle = dlopen(kPoolLibrary, RTLD_NOW);
        if (!sHandle) {
            ntiLog(kLogDebug, "Failed to dlopen %s", kPoolLibrary);
            return;
        }
        for (size_t i = 0; i < kPoolNames.size(); ++i) {
            mEntries[i] = dlsym(sHandle, kPoolNames[i]);
            if (!mEntries[i]) {
                ntiLog(kLogDebug, "Failed to load symbol  %s", kPoolNames[i]);
                closeLibrary();
                return;
            }
        }
        mLoaded = true;
    }

    static inline void* sHandle = nullptr;
    std::array<void*, kPoolNames.size()> mEntries{};
    bool mLoaded = false;
};

/// The priority puts this after every static destructor, at exit and when the library is unloaded.
[[gnu::destructor(101)]] void closePoolLibrary() {
    olmuCVMemPoolSymbols::closeLibrary();
}

}  // namespace

void* ntiMalloc(int length) {
    NTI_REQUIRE(length > 0, nullptr, "[ntiMalloc] invalid nLen=%d, must be > 0", length);
    void* memory = std::malloc(sizeof(BlockHeader) + length + sizeof kGuard);
    NTI_REQUIRE(memory, nullptr, "[ntiMalloc] failed to allocate memory, size=%d", length);

    auto* block = reinterpret_cast<uint8_t*>(new (memory) BlockHeader{length, 1, kGuard} + 1);
    std::memcpy(block + length, kGuard.data(), sizeof kGuard);
    return block;
}

void ntiFree(void* block) {
    if (!block) {
        return;
    }
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    const uint8_t* tail = static_cast<uint8_t*>(block) + header->length;
    for (size_t k = 0; k < kGuard.size(); ++k) {
        if (header->guard[k] != kGuard[k]) {
            NTI_LOGE("error, memory out of head bounds  %d to %d\n", kGuard[k], header->guard[k]);
        }
        if (tail[k] != kGuard[k]) {
            NTI_LOGE("error, memory out of tail bounds  %d to %d\n", kGuard[k], tail[k]);
        }
    }
    std::free(header);
}

void* ntiMemMgrAlloc(void* memMgr, int size, int kind, int flags, const char* tag, int line) {
    const auto* pool = olmuCVMemPoolSymbols::instance();
    return pool ? pool->allocate(memMgr, size, kind, flags, tag, line) : ntiMalloc(size);
}

void ntiMemMgrFree(void* memMgr, void* block) {
    if (const auto* pool = olmuCVMemPoolSymbols::instance()) {
        pool->release(memMgr, block);
    } else {
        ntiFree(block);
    }
}

}  // namespace zarn
