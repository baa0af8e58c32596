/*
 * Defines the accessors of the three built-in refiners through one macro, all with float
 * inference.
 */
#include "algo/fot/fot_models.h"

#include "algo/mod/compiled_models.h"

namespace zarn {

ZARN_COMPILED_MODEL(fotRefineEyes, Inference::kFloat, "conv2d/86");
ZARN_COMPILED_MODEL(fotRefineEyeBrows, Inference::kFloat, "conv2d/86");
ZARN_COMPILED_MODEL(fotRefineNose, Inference::kFloat, "conv2d/110");

}  // namespace zarn
