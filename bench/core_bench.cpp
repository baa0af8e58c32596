// What the core adds to a call: DetFacePose without faces does nothing but create its two records.

#include "abilities.h"

namespace zarn::bench {
namespace {

Setup emptyCallsAfter(int formerCalls) {
    return [=] {
        static const auto noFaces = request<ZARNDetFacePoseProcParam>();
        return oldSessionWork(kZARNDetFacePose, &noFaces, formerCalls);
    };
}

const Row kCall("core: an empty call after 100,000 calls", emptyCallsAfter(100'000),
                {{"after 10", kNoTarget, emptyCallsAfter(10)}});

}  // namespace
}  // namespace zarn::bench
