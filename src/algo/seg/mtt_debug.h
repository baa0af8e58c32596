#pragma once

// What portrait matting leaves for its developers.

#include <span>
#include <string>

#include "algo/base/dump.h"
#include "base/check.h"
#include "qel/image.h"

namespace zarn::mtt {

/// Writes a Gray image with its row padding, as <name>_<stride>x<height>.gray: the image must own
/// all of its last row. Any other format is left to the debugger.
void dumpSegImage(const std::string& name, const VImage& image);

/// Dumps the hair mask with the boxes, which are in its own pixels, outlined in four greys.
void dumpPlanBoxes(const std::string& name, const VImage& hairMask, std::span<const VRect> boxes);

/// ZARN_TIMED_STEP for a step that cannot fail.
template <typename Step>
void timed(const char* label, Step step) {
    const Stopwatch watch;
    step();
    ZARN_LOGD("%-36s timecost %-7.3f ms", label, watch.milliseconds());
}

}  // namespace zarn::mtt
