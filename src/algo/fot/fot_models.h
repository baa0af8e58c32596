#pragma once

// The refiners that are compiled into the library, for a configuration that names none.

#include "algo/base/model.h"

namespace zarn {

const ModelDesc& fotRefineEyes();
const ModelDesc& fotRefineEyeBrows();
const ModelDesc& fotRefineNose();

}  // namespace zarn
