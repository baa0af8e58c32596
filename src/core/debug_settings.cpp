/*
 * Points a debugger's dumps at a client's directory and logs the settings in force.
 */
#include "core/debug_settings.h"

#include "base/log.h"
#include "qel/timing.h"

namespace zarn {

void setDumpTarget(qel::Debugger& debugger, const ZARNClientParam& param) {
    debugger.setDumpPath(param.dumpPath);
    // Only a null prefix gets the timestamped default; an empty one is kept as given.
    debugger.setDumpFilePrefix(param.dumpPrefix ? param.dumpPrefix
                                                : "zarn_" + qel::TimeStamp::getTimestamp());
}

void logDumpSettings(const qel::Debugger& debugger) {
    ZARN_LOGI("dumpLevel %d dumpPath %s dumpPrefix %s", debugger.dumpLevel,
              debugger.dumpPath.c_str(), debugger.dumpPrefix.c_str());
}

}  // namespace zarn
