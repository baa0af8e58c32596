#pragma once

// Makes the system fail the kernels. The test program is linked so that their calls of malloc,
// dlopen and dlsym come here.

namespace zarn::test {

/// For as long as one lives, malloc gives null.
class NoMemory {
public:
    NoMemory();
    ~NoMemory();
};

/// From now on no library or symbol of this name is found.
void hideFromLoader(const char* name);

}  // namespace zarn::test
