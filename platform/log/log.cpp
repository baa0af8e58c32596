#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "olmu_log.h"

namespace {

constexpr size_t kMaxLineLength = 2048;

char letterOf(int priority) {
    constexpr std::string_view kLetters = "??VDIWEF";
    return kLetters[static_cast<size_t>(priority) < kLetters.size() ? priority : 0];
}

[[gnu::format(printf, 3, 0)]] int printLine(int priority, const char* tag, const char* format,
                                            va_list arguments) {
    char line[kMaxLineLength];
    const int head = std::snprintf(line, sizeof line, "%c/%.64s: ", letterOf(priority), tag);
    std::vsnprintf(line + head, sizeof line - head, format, arguments);

    size_t length = std::strlen(line);
    while (line[length - 1] == '\n') {
        --length;
    }
    // Texts quote names and paths from outside, which must not start a line of their own.
    std::replace(line, line + length, '\n', ' ');
    line[length++] = '\n';

    // One write, so that the lines of different threads do not mix.
    return static_cast<int>(std::fwrite(line, 1, length, stderr));
}

}  // namespace

int __v_android_log_print(int priority, const char* tag, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int length = printLine(priority, tag, format, arguments);
    va_end(arguments);
    return length;
}

[[gnu::alias("__v_android_log_print")]] int qelAndroidLogPrint(int priority, const char* tag,
                                                               const char* format, ...);
