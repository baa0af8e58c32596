#pragma once

#include <string>

namespace zarn::test {

/// Collects the log for as long as it lives, at a log level of the test's choice.
class LogCapture {
public:
    explicit LogCapture(int logLevel = 3);
    ~LogCapture();

    /// What was logged since the last call.
    std::string take();

private:
    int mFormerLevel;
};

}  // namespace zarn::test
