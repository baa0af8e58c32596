// The runtime of a build without third-party libraries: everything links, and no model loads.

#include "runtime.h"

namespace pokt {

std::unique_ptr<Runtime> Runtime::open(ModelBytes& /*bytes*/, std::vector<Boundary>& /*inputs*/,
                                       std::vector<Boundary>& /*outputs*/) {
    refuse("the engine was built without a runtime; turn ZARN_THIRD_PARTY on");
}

}  // namespace pokt
