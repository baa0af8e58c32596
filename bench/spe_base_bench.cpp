/*
 * Declares the benchmark row of CbnSPEBase, run with an unchanged default request.
 */
#include "abilities.h"

namespace zarn::bench {
namespace {

const AbilityRow kSpeBase("CbnSPEBase", 2, [] { return abilityWork(kZARNCbnSPEBase, request()); });

}  // namespace
}  // namespace zarn::bench
