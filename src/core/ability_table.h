#pragma once

#include <cstdint>
#include <span>

#include "core/ability_row.h"

namespace zarn {

/// Every ability, in the order in which the platform creates them.
std::span<const AbilityRow> abilityTable();

/// Null for an id that is no ability.
const AbilityRow* findAbility(uint32_t id);

/// "Unknown" for an id that is no ability.
const char* getAbilityName(uint32_t id);

}  // namespace zarn
