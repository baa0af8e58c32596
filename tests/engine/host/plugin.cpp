#include <cstdio>

#include "algo/base/net_model.h"
#include "model_records.h"

namespace {

/// Runs its networks a last time when it is destroyed.
struct Holder {
    ~Holder() {
        std::fprintf(stderr, "last runs: %d %d\n", compiledIn.forward(), configured.forward());
    }

    zarn::Net compiledIn;
    zarn::Net configured;
};

}  // namespace

/// Leaves two networks loaded in an object that is older than all that the engine makes on first
/// use.
extern "C" [[gnu::visibility("default")]] void holdNetworks(const char* path) {
    static Holder holder;
    zarn::ModelDesc desc = zarn::test::descOf({});
    desc.modelPath = path;
    const int compiledIn = holder.compiledIn.load(desc);
    std::fprintf(stderr, "loads: %d %d\n", compiledIn,
                 holder.configured.load(zarn::test::configOf(path)));
}
