#pragma once

#include <gtest/gtest.h>

#include "robustness/support/caller.h"

/// Runs the tests of a suite once per ability; GetParam() is its NamedAbility.
#define ZARN_FOR_EACH_ABILITY(Suite)                                                       \
    INSTANTIATE_TEST_SUITE_P(Each, Suite, testing::ValuesIn(::zarn::test::allAbilities()), \
                             [](const auto& test) { return test.param.name; })

namespace zarn::test {

using AbilityTest = testing::TestWithParam<NamedAbility>;

/// Whether a call gave what the first good one did. Motion alone remembers its earlier calls.
inline bool isAsGood(uint32_t ability, const Outcome& outcome, const Outcome& good) {
    return ability == kZARNEstMotion ? outcome.code == good.code : outcome == good;
}

}  // namespace zarn::test
