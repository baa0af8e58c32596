/*
 * Evens out the exposure of two Gray images before they are compared. normalizeBrightness measures
 * the current image, puts both through one tone curve if the master is dark, then maps the darker
 * image to the histogram of the brighter. The pixels are changed in place, and the caller must
 * have measured the master.
 */
#include "algo/mov/brightness.h"

#include <utility>

#include "base/check.h"

namespace zarn {
namespace {

enum CaliBrightMethod { kCaliNone, kCaliGamma, kCaliEqualize, kCaliClipHist };

constexpr int kDarkMeanLevel = 50;
constexpr float kGamma = 0.45454547f;  // 1 / 2.2
constexpr int kClipFactor = 5;

int caliBright(int method, const VImage& img, CumulativeHist& hist) {
    switch (method) {
        case kCaliNone: return HBXResultSuccess;
        case kCaliGamma: return MMImgOps::caliBrightGamma(img, hist, kGamma);
        case kCaliEqualize: return MMImgOps::caliBrightEqualize(img, hist);
        // For a height of 480 the limit is 480 * 480 / 256 * 5 = 4500.
        case kCaliClipHist:
            // A multiple of what each level would hold in a square image with a flat histogram.
            return MMImgOps::caliBrightClipHist(img, hist,
                                                img.height * img.height / 256 * kClipFactor);
        default: return HBXResultUnsupported;
    }
}

}  // namespace

int normalizeBrightness(const MovConfig& cfg, const VImage& master, Brightness& masterBright,
                        const VImage& cur, Brightness& curBright) {
    const qel::ScopeTrace trace("normalizeBrightness");
    if (!cfg.enableBrightCompensation) {
        return HBXResultSuccess;
    }
    ZARN_TIMED_STEP("calcHistAndBright",
                    MMImgOps::calcHistAndBright(cur, curBright.hist, curBright.sum));

    // The sum is compared with that of an image at level 50 throughout, 15,360,000 for 640 x 480.
    // The test is on the master alone, and both images get the same curve so that they remain
    // comparable.
    if (std::cmp_less(masterBright.sum, master.width * master.height * kDarkMeanLevel)) {
        ZARN_TIMED_STEP("caliBright", caliBright(cfg.caliBrightMethod, master, masterBright.hist));
        ZARN_TIMED_STEP("caliBright", caliBright(cfg.caliBrightMethod, cur, curBright.hist));
    }
    ZARN_TIMED_STEP("brightMapping",
                    masterBright.sum < curBright.sum
                        ? MMImgOps::brightMapping(curBright.hist, masterBright.hist, master)
                        : MMImgOps::brightMapping(masterBright.hist, curBright.hist, cur));
    return HBXResultSuccess;
}

}  // namespace zarn
