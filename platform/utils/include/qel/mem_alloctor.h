#pragma once

#include "qel/export.h"

namespace qel {

/// A source of memory. A device picks one of its heaps by the handle and the names; here all of
/// them are the system heap.
class QEL_API MemAlloctor {
public:
    MemAlloctor(void* handle, const char* heapName, const char* userName);

    /// A block, or null when `size` is below 1 or there is no room.
    void* malloc(long size);
    void free(void* block);
};

}  // namespace qel
