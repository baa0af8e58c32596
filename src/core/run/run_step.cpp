/*
 * Logs a failed algorithm call in the wording that the run step chose; kNoCode drops the code, and
 * a value outside the enumeration logs nothing.
 */
#include "core/run/run_step.h"

namespace zarn {

void logAlgoFailure(FailureText text, int code) {
    switch (text) {
        case FailureText::kUsual: return ZARN_LOGE("algo.process failed! ret %d", code);
        case FailureText::kArrow: return ZARN_LOGE("algo->process failed! ret %d", code);
        case FailureText::kNoCode: return ZARN_LOGE("algo.process failed");
        case FailureText::kMasterParam:
            return ZARN_LOGE("algo.process masterParam failed! ret %d", code);
    }
}

}  // namespace zarn
