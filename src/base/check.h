#pragma once

// One-line forms of "test, log, return". Result codes are the HBXResult values of the public
// header.

#include "base/log.h"
#include "base/stopwatch.h"
#include "zarn/zarn.h"

/// Logs an error and returns `result` unless the condition holds:
///     ZARN_REQUIRE(mNet.isLoaded(), HBXResultNotReady, "Net seems not loaded!");
#define ZARN_REQUIRE(condition, result, ...) \
    do {                                     \
        if (!(condition)) [[unlikely]] {     \
            ZARN_LOGE(__VA_ARGS__);          \
            return result;                   \
        }                                    \
    } while (false)

/// ZARN_REQUIRE with the condition's own text as the message.
#define ZARN_CHECK(condition, result) ZARN_CHECK_AS(condition, result, #condition)

/// ZARN_CHECK for a condition that readers of the log know by another text.
#define ZARN_CHECK_AS(condition, result, text) \
    ZARN_REQUIRE(condition, result, "check cond '%s' failed!", text)

/// Passes a failure up without a word; the callee has given the reason.
#define ZARN_RETURN_IF_ERROR(call)                                     \
    do {                                                               \
        if (const int zarnCode = (call); zarnCode != 0) [[unlikely]] { \
            return zarnCode;                                           \
        }                                                              \
    } while (false)

/// Passes a failure up after "<label> failed! ret <code>".
#define ZARN_STEP(label, call)                                                       \
    do {                                                                             \
        const int zarnCode = (call);                                                 \
        ZARN_REQUIRE(zarnCode == 0, zarnCode, "%s failed! ret %d", label, zarnCode); \
    } while (false)

/// Logs, at debug level, how long a statement took.
#define ZARN_TIMED(label, statement)                                            \
    do {                                                                        \
        const ::zarn::Stopwatch zarnWatch;                                      \
        statement;                                                              \
        ZARN_LOGD("%-36s timecost %-7.3f ms", label, zarnWatch.milliseconds()); \
    } while (false)

/// ZARN_STEP that also logs how long a successful step took.
#define ZARN_TIMED_STEP(label, call) ZARN_TIMED(label, ZARN_STEP(label, call))
