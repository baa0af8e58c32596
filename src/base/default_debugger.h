#pragma once

#include <string>

#include "qel/debugger.h"

/// The process-wide debugger. The utility library leaves these functions to its users, so they are
/// weak symbols: a process with several such users ends up with one debugger.
namespace qel::Default {

QEL_API inline Debugger& getDebugger() {
    static Debugger g_default_debugger;
    return g_default_debugger;
}

/// Prints a message of at most 1023 characters if the log level admits it; 0 if it does not.
[[gnu::format(printf, 3, 4)]] QEL_API int logger(int priority, const char* tag, const char* format,
                                                 ...);

QEL_API std::string dumpImage(const std::string& name, const VImage& image, bool flag);

}  // namespace qel::Default
