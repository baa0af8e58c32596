#pragma once

#include <exception>
#include <new>
#include <type_traits>

#include "base/check.h"

namespace zarn {

/// Runs `work` and turns an exception into a logged result code: 5 when memory ran out, else 8.
/// Without one it returns the code of `work`, or 0 if `work` has none.
template <typename Work>
int guarded(Work&& work) noexcept {
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            return HBXResultSuccess;
        } else {
            return work();
        }
    } catch (const std::bad_alloc&) {
        ZARN_LOGE("out of memory!");
        return HBXResultNoMemory;
    } catch (const std::exception& error) {
        ZARN_LOGE("unexpected exception: %s", error.what());
    } catch (...) {
        ZARN_LOGE("unexpected exception!");
    }
    return HBXResultFailed;
}

}  // namespace zarn
