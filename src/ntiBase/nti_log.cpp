/*
 * Formats a message once, cut to 1023 characters, and sends the text to both the platform log and
 * standard output.
 */
#include "ntiBase/nti_log.h"

#include <cstdarg>
#include <cstdio>

#include "olmu_log.h"

namespace zarn {

void ntiLog(int priority, const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);

    __v_android_log_print(priority, kNtiLogTag, "%s", text);
    std::fputs(text, stdout);
}

}  // namespace zarn
