#include "algo/base/pokt_symbol.h"

#include <dlfcn.h>

#include <optional>

#include "base/log.h"

namespace zarn {
namespace {

// Static objects are destroyed in the reverse order of their construction. A table made at its
// first use would close the engine under the networks that an older object still holds, so its
// place is made before every other static object, and filled later.
[[gnu::init_priority(101)]] std::optional<POKTSymbol> gTable;

}  // namespace

const POKTSymbol& POKTSymbol::instance() {
    static const POKTSymbol& table = gTable.emplace();
    return table;
}

POKTSymbol::POKTSymbol() : mHandle(dlopen("libpokt.so", RTLD_NOW)) {
    if (!mHandle) {
        ZARN_LOGE("dlopen(libpokt.so) failed!");
        return;
    }
    ZARN_LOGI("dlopen mHandle %p", mHandle);

#define ZARN_POKT_REQUIRED(name, Type) name = reinterpret_cast<decltype(name)>(lookUp(#name, true));
#define ZARN_POKT_OPTIONAL(name, Type) \
    name = reinterpret_cast<decltype(name)>(lookUp(#name, false));
    ZARN_POKT_ENTRY_POINTS(ZARN_POKT_REQUIRED, ZARN_POKT_OPTIONAL)
}

POKTSymbol::~POKTSymbol() {
    ZARN_LOGI("dlclose mHandle %p", mHandle);
    if (mHandle) {
        dlclose(mHandle);
    }
}

void* POKTSymbol::lookUp(const char* name, bool isRequired) {
    if (!mHandle) {
        return nullptr;
    }
    void* address = dlsym(mHandle, name);
    if (!address) {
        const char* reason = dlerror();
        ZARN_LOG(isRequired ? kLogError : kLogWarning, "dlsym(%s) failed! %s", name,
                 reason ? reason : "");
        if (isRequired) {
            dlclose(mHandle);
            mHandle = nullptr;
        }
    }
    return address;
}

}  // namespace zarn
