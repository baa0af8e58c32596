#pragma once

// From the outputs of the two detectors to candidates in the network's frame.

#include "algo/base/net_model.h"
#include "algo/mod/mod_objects.h"

namespace zarn {

/// Each refuses a loaded detector whose buffers do not fit the letterbox and its decoder. Outputs
/// of a type that no decoder reads are left for the decoder to report.
int check1AngleModel(const Net& net);
int check4AngleModel(const Net& net);

/// Each adds the candidates that reach the probability `threshold`, until the list is full. Returns
/// 0, or 4 unless the outputs are float, uint8 or int8.
int decode1Angle(BoxList& list, std::span<const qel::POKTBuff> outputs, float threshold);
int decode4Angle(BoxList& list, std::span<const qel::POKTBuff> outputs, float threshold);

}  // namespace zarn
