/*
 * Checks the arguments for null and passes a flow window to the summing kernels chosen through
 * ZARN_SIMD, storing their results through the caller's pointers.
 */
#include "ntiBase/nti_flow_sums.h"

#include "ntiBase/nti_log.h"

namespace zarn {
namespace {

bool hasPixels(const ntiFlowWindow& window) {
    return window.pSrcI && window.pSrcJ && window.gradients.row(0);
}

}  // namespace

void ntiICmCalc_Bx_By(const ntiFlowWindow& window, int64_t* pBx, int64_t* pBy) {
    if (!hasPixels(window) || !pBx || !pBy) {
        NTI_LOGE("ntiICmCalc_Bx_By: invalid param, pSrcI=%p, pSrcJ=%p, pIxIy=%p, pBx=%p, pBy=%p\n",
                 static_cast<const void*>(window.pSrcI), static_cast<const void*>(window.pSrcJ),
                 static_cast<const void*>(window.gradients.row(0)), static_cast<void*>(pBx),
                 static_cast<void*>(pBy));
        // The outputs stay as they were, and only the log tells of the refusal.
        return;
    }
    const ntiMismatch mismatch = ZARN_SIMD(sumMismatch)(window);
    *pBx = mismatch.x;
    *pBy = mismatch.y;
}

void ntiIcmCalc_Bx_By_Gxx_Gxy_Gyy(const ntiFlowWindow& window, int64_t* pBx, int64_t* pBy,
                                  ntiGradientMatrix* matrix) {
    // Testing matrix before the nested call means that a refusal here leaves all outputs
    // untouched.
    if (!hasPixels(window) || !pBx || !pBy || !matrix) {
        NTI_LOGE("ntiIcmCalc_Bx_By_Gxx_Gxy_Gyy: invalid param");
        return;
    }
    // The matrix depends on the gradients alone, the mismatch on the whole window.
    ntiICmCalc_Bx_By(window, pBx, pBy);
    *matrix = ZARN_SIMD(sumGradientMatrix)(window.gradients);
}

}  // namespace zarn
