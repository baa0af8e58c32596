#pragma once

// The kernels' two sources of memory: the guarded heap, and the memory manager, which is the
// device's pool library where there is one and the guarded heap otherwise. Blocks are not cleared.

#include <cstdint>
#include <memory>

namespace zarn {

/// A block between guard bytes, aligned like one from malloc; null after a logged reason.
void* ntiMalloc(int length);

/// Reports damaged guards and releases the block. Null is ignored.
void ntiFree(void* block);

/// A block from the pool, or null. `kind` and `flags` are 0; `tag` and `line` tell the pool who is
/// asking.
void* ntiMemMgrAlloc(void* memMgr, int size, int kind, int flags, const char* tag, int line);
void ntiMemMgrFree(void* memMgr, void* block);

// ---- Owners ------------------------------------------------------------------------------------

struct GuardedDeleter {
    void operator()(void* block) const { ntiFree(block); }
};

struct PoolDeleter {
    void* memMgr = nullptr;
    void operator()(void* block) const { ntiMemMgrFree(memMgr, block); }
};

template <typename T>
using GuardedArray = std::unique_ptr<T[], GuardedDeleter>;

template <typename T>
using PoolArray = std::unique_ptr<T[], PoolDeleter>;

/// The bytes of `count` elements, or 0, which no allocator serves, when an int cannot hold them.
template <typename T>
constexpr int arrayLength(int64_t count) {
    constexpr int64_t kSize = sizeof(T);
    return count > 0 && count <= INT32_MAX / kSize ? static_cast<int>(count * kSize) : 0;
}

/// `count` uninitialised elements from the guarded heap; null on failure:
///     const auto sums = allocateGuarded<uint32_t>(width);
///     NTI_RETURN_IF_NULL(sums);
template <typename T>
GuardedArray<T> allocateGuarded(int64_t count) {
    return GuardedArray<T>(static_cast<T*>(ntiMalloc(arrayLength<T>(count))));
}

/// The same through the memory manager. `tag` names the allocating function.
template <typename T>
PoolArray<T> allocatePooled(void* memMgr, int64_t count, const char* tag,
                            int line = __builtin_LINE()) {
    void* block = ntiMemMgrAlloc(memMgr, arrayLength<T>(count), 0, 0, tag, line);
    return PoolArray<T>(static_cast<T*>(block), PoolDeleter{memMgr});
}

}  // namespace zarn
