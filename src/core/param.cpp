/*
 * Duplicates a host's request record, sized by the ability table.
 */
#include "core/param.h"

#include <cstring>

#include "base/check.h"
#include "core/ability_table.h"

namespace zarn {

ProcParam copyProcParam(uint32_t id, const void* procParam) {
    const AbilityRow* const row = findAbility(id);
    ZARN_REQUIRE(row, nullptr, "param not support ability 0x%08x", id);

    // The size comes from the ability's row, so `procParam` must have at least that many readable
    // bytes.
    ProcParam copy(std::malloc(row->request.size));
    if (copy) {
        std::memcpy(copy.get(), procParam, row->request.size);
    }
    return copy;
}

}  // namespace zarn
