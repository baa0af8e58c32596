#pragma once

#include <cstdint>
#include <string>

#include "qel/export.h"

namespace qel {

struct QEL_API TimeCounter {
    /// The monotonic clock in microseconds.
    static int64_t getUTime();
};

struct QEL_API TimeStamp {
    /// The local time, fit for a file name: "20260717_101356_042".
    static std::string getTimestamp();
};

/// Marks a named scope for the system tracer. Linux has none to report to, so the two functions
/// only give a profiler a place to attach.
class QEL_API ScopeTrace {
public:
    explicit ScopeTrace(const char* name);
    ~ScopeTrace();

    ScopeTrace(const ScopeTrace&) = delete;
    ScopeTrace& operator=(const ScopeTrace&) = delete;

private:
    [[maybe_unused]] const char* mName;
};

}  // namespace qel
