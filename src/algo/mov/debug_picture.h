#pragma once

#include <string>

#include "algo/mov/motion_result.h"
#include "qel/image.h"

namespace zarn {

/// While dumps are on, writes the picture "motion_result": the frame under a heat map of its motion
/// map, with the subject's box in this frame (green) and the one before (cyan), the grid with each
/// region's motion, and the verdict. An absent box is all 0, and `weightData` may be null.
void dumpMotionResult(const VImage& frame, const VImage& motionImg, const VRect& curBody,
                      const VRect& preBody, const MotionResult& result, const int32_t* weightData);

/// A motion as the picture shows it, in five characters: "2.500", "12.34".
inline std::string motionToString(float motion) {
    return std::to_string(motion).substr(0, 5);
}

}  // namespace zarn
