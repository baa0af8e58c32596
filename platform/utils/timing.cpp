#include "qel/timing.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace qel {

int64_t TimeCounter::getUTime() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(now).count();
}

std::string TimeStamp::getTimestamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);

    char text[64];
    const size_t length = std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
    std::snprintf(text + length, sizeof text - length, "_%03ld", now.tv_nsec / 1'000'000);
    return text;
}

ScopeTrace::ScopeTrace(const char* name) : mName(name) {}

ScopeTrace::~ScopeTrace() {}

}  // namespace qel
