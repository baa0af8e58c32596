#include "qel/mem_alloctor.h"

#include <cstdlib>

namespace qel {

MemAlloctor::MemAlloctor(void* /*handle*/, const char* /*heapName*/, const char* /*userName*/) {}

void* MemAlloctor::malloc(long size) {
    return size > 0 ? std::malloc(size) : nullptr;
}

void MemAlloctor::free(void* block) {
    std::free(block);
}

}  // namespace qel
