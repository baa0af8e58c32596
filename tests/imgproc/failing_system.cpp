/*
 * Stands between the kernels and malloc, dlopen and dlsym: a wrapper gives null when its switch
 * applies and otherwise passes the call on. The switches are globals that hold for the whole
 * process.
 */
#include "failing_system.h"

#include <cstddef>
#include <string_view>

namespace {

bool gNoMemory = false;
// A view, not a copy: the caller's characters must outlive the lookups that follow.
std::string_view gHiddenName;

}  // namespace

#pragma GCC visibility push(default)
extern "C" {

void* __real_malloc(size_t size);
void* __real_dlopen(const char* name, int flags);
void* __real_dlsym(void* handle, const char* name);

void* __wrap_malloc(size_t size) {
    return gNoMemory ? nullptr : __real_malloc(size);
}

void* __wrap_dlopen(const char* name, int flags) {
    return name == gHiddenName ? nullptr : __real_dlopen(name, flags);
}

void* __wrap_dlsym(void* handle, const char* name) {
    return name == gHiddenName ? nullptr : __real_dlsym(handle, name);
}
}
#pragma GCC visibility pop

namespace zarn::test {

NoMemory::NoMemory() {
    gNoMemory = true;
}

NoMemory::~NoMemory() {
    gNoMemory = false;
}

void hideFromLoader(const char* name) {
    gHiddenName = name;
}

}  // namespace zarn::test
