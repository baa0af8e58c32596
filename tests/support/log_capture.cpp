/*
 * Sets the shared debugger's log level and captures stderr through GoogleTest, which allows one
 * capture at a time, so two of these objects must not overlap.
 */
#include "support/log_capture.h"

#include <utility>

#include <gtest/gtest.h>

#include "base/default_debugger.h"

namespace zarn::test {

LogCapture::LogCapture(int logLevel)
    : mFormerLevel(std::exchange(qel::Default::getDebugger().logLevel, logLevel)) {
    testing::internal::CaptureStderr();
}

LogCapture::~LogCapture() {
    testing::internal::GetCapturedStderr();
    qel::Default::getDebugger().logLevel = mFormerLevel;
}

std::string LogCapture::take() {
    std::string text = testing::internal::GetCapturedStderr();
    // Reading ended the capture, and the destructor expects an open one.
    testing::internal::CaptureStderr();
    return text;
}

}  // namespace zarn::test
