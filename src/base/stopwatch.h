#pragma once

#include <cstdint>

#include "qel/timing.h"

namespace zarn {

/// Measures the time since its construction, for the "timecost" log lines.
class Stopwatch {
public:
    float milliseconds() const {
        return static_cast<float>(qel::TimeCounter::getUTime() - mStartUs) / 1000.0f;
    }

private:
    int64_t mStartUs = qel::TimeCounter::getUTime();
};

}  // namespace zarn
