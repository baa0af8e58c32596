#pragma once

#include "base/default_debugger.h"

// The image records are built with a tag of their own.
#ifndef ZARN_LOG_TAG
#define ZARN_LOG_TAG "QEL_ZARN"
#endif

namespace zarn {

enum LogPriority { kLogVerbose = 2, kLogDebug, kLogInfo, kLogWarning, kLogError };

inline bool isLogged(int priority) {
    return qel::Default::getDebugger().logLevel >= kLogError + 1 - priority;
}

}  // namespace zarn

/// Logs a printf-style message behind "[file:line] ". The arguments of a message that the log level
/// suppresses are not evaluated.
#define ZARN_LOG(priority, format, ...)                                                         \
    (::zarn::isLogged(priority) ? static_cast<void>(::qel::Default::logger(                     \
                                      priority, ZARN_LOG_TAG, "[%s:%d] " format, __FILE_NAME__, \
                                      __LINE__ __VA_OPT__(, ) __VA_ARGS__))                     \
                                : static_cast<void>(0))

#define ZARN_LOGV(...) ZARN_LOG(::zarn::kLogVerbose, __VA_ARGS__)
#define ZARN_LOGD(...) ZARN_LOG(::zarn::kLogDebug, __VA_ARGS__)
#define ZARN_LOGI(...) ZARN_LOG(::zarn::kLogInfo, __VA_ARGS__)
#define ZARN_LOGW(...) ZARN_LOG(::zarn::kLogWarning, __VA_ARGS__)
#define ZARN_LOGE(...) ZARN_LOG(::zarn::kLogError, __VA_ARGS__)
