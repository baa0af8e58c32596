#pragma once

// The kernels' messages. Unlike the library's others they have no "[file:line]" head, pass no level
// filter, and go to standard output as well as to the platform log.

#include "base/log.h"
#include "ntiBase/nti_types.h"

namespace zarn {

constexpr const char* kNtiLogTag = "OLMU_CV";

[[gnu::format(printf, 2, 3)]] void ntiLog(int priority, const char* format, ...);

}  // namespace zarn

#define NTI_LOGE(...) ::zarn::ntiLog(::zarn::kLogError, __VA_ARGS__)

/// Logs an error and returns `result` unless the condition holds.
#define NTI_REQUIRE(condition, result, ...) \
    do {                                    \
        if (!(condition)) [[unlikely]] {    \
            NTI_LOGE(__VA_ARGS__);          \
            return result;                  \
        }                                   \
    } while (false)

/// Passes the failure of a check or of another kernel up, with the place where it was seen.
#define NTI_RETURN_IF_ERROR(call)                                                          \
    do {                                                                                   \
        const int ntiCode = (call);                                                        \
        NTI_REQUIRE(ntiCode == 0, ntiCode, "%s %d ret=%d\n", __FILE__, __LINE__, ntiCode); \
    } while (false)

/// Returns 5 when an allocation has failed.
#define NTI_RETURN_IF_NULL(pointer)                                                \
    NTI_REQUIRE(pointer, ::zarn::kNtiNoData, "%s %d ptr=%p\n", __FILE__, __LINE__, \
                static_cast<void*>(nullptr))
