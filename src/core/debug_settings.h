#pragma once

#include "qel/debugger.h"
#include "zarn/zarn.h"

namespace zarn {

constexpr char kLogLevelProperty[] = "vendor.olmu.zarn.log_level";
constexpr char kDumpEnableProperty[] = "vendor.olmu.zarn.dump_enable";

/// Gives a debugger the dump path and prefix of a client that has a `dumpPath`.
void setDumpTarget(qel::Debugger& debugger, const ZARNClientParam& param);

void logDumpSettings(const qel::Debugger& debugger);

}  // namespace zarn
