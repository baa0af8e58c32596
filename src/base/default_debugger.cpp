/*
 * Log messages are filtered by level, formatted into a fixed buffer and handed, like image dumps,
 * to the debugger that getDebugger() creates on first use.
 */
#include "base/default_debugger.h"

#include <cstdarg>
#include <cstdio>

#include "base/log.h"

namespace qel {

[[gnu::weak]] Debugger::Debugger() = default;

[[gnu::weak]] Debugger::~Debugger() = default;

// An inline function is emitted, and so exported, only where its address is needed.
[[gnu::used]] static constexpr auto kEmitGetDebugger = &Default::getDebugger;

[[gnu::weak]] int Default::logger(int priority, const char* tag, const char* format, ...) {
    // At logLevel 2, priorities 4 and 5 pass while 3 is dropped; ZARN_LOG tests this too, but
    // direct callers depend on the test here.
    if (!zarn::isLogged(priority)) {
        return 0;
    }
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return getDebugger().printLog(priority, tag, text);
}

[[gnu::weak]] std::string Default::dumpImage(const std::string& name, const VImage& image,
                                             bool flag) {
    return getDebugger().dumpImage(name, image, flag);
}

}  // namespace qel
