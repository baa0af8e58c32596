#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace zarn {

struct FreeProcParam {
    void operator()(void* copy) const { std::free(copy); }
};

/// A call's copy of the host's request record, or null. The copy is shallow: what it points to is
/// the host's, and is read during the call only.
using ProcParam = std::unique_ptr<void, FreeProcParam>;

/// Copies as many bytes as the ability's request record has. Null for an unknown ability, and when
/// there is no memory.
ProcParam copyProcParam(uint32_t id, const void* procParam);

}  // namespace zarn
