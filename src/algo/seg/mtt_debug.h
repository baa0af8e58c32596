#pragma once

// The debug dumps of portrait matting.

#include <span>
#include <string>

#include "algo/base/dump.h"
#include "qel/image.h"

namespace zarn::mtt {

/// Writes a Gray image with its row padding, as <name>_<stride>x<height>.gray: the image must own
/// all of its last row. Any other format is left to the debugger.
void dumpSegImage(const std::string& name, const VImage& image);

/// Dumps the hair mask with the boxes, which are in its own pixels, outlined in four greys.
void dumpPlanBoxes(const std::string& name, const VImage& hairMask, std::span<const VRect> boxes);

}  // namespace zarn::mtt
