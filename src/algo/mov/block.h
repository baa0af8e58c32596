#pragma once

#include <cstddef>
#include <span>
#include <type_traits>

#include "qel/mem_alloctor.h"

namespace zarn {

/// An array of plain values on the platform's default heap, which frees itself.
template <typename T>
class Block {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() { release(); }

    /// Makes room for `count` values, which are not cleared; false when there is none. A block of
    /// this size is kept, so a member serves as scratch space from call to call.
    [[nodiscard]] bool create(size_t count) {
        if (mItems.size() != count) {
            release();
            if (void* memory = heap().malloc(static_cast<long>(count * sizeof(T)))) {
                mItems = {static_cast<T*>(memory), count};
            }
        }
        return !mItems.empty();
    }

    void release() {
        if (!mItems.empty()) {
            heap().free(mItems.data());
            mItems = {};
        }
    }

    std::span<T> items() const { return mItems; }

private:
    static qel::MemAlloctor heap() { return {nullptr, "default", "default"}; }

    std::span<T> mItems;
};

}  // namespace zarn
