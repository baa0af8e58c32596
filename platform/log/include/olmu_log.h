#pragma once

/// The platform log: one whole line per message on standard error, as "E/TAG: text". Priorities
/// are Android's, from 2 (verbose) to 6 (error). Nothing is filtered here. Both functions do the
/// same and return the length of the line.
extern "C" {

[[gnu::visibility("default"), gnu::format(printf, 3, 4)]] int __v_android_log_print(
    int priority, const char* tag, const char* format, ...);

[[gnu::visibility("default"), gnu::format(printf, 3, 4)]] int qelAndroidLogPrint(int priority,
                                                                                 const char* tag,
                                                                                 const char* format,
                                                                                 ...);
}
