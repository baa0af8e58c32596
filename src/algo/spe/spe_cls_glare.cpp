/*
 * Picks one of 3 or 5 glare classes for a picture. process converts the picture straight into the
 * network's input buffer, where gammaCorrect measures its light and corrects it in place, then
 * runs the network and has post turn the channels into tags. All steps share that one buffer, so
 * their order matters: a correction after the run would have no effect on the scores.
 */
#include "algo/spe/spe_cls_glare.h"

#include <numeric>

#include "algo/base/dump.h"
#include "algo/base/img_ops.h"
#include "algo/base/light.h"
#include "algo/base/records.h"
#include "algo/base/scores.h"

namespace zarn {
namespace {

constexpr int kGlareTagType = 1;

// A model has one of these numbers of classes.
constexpr int kMinTags = 3;
constexpr int kMaxTags = 5;

/// A model of this many channels splits class 1 over its channels 1 and 2.
constexpr int kSplitChanNum = kMaxTags + 1;

// Maps 3 channels to 3 tags, and both 5 and 6 channels to 5. Any other number, such as 4, gives 0,
// which the callers treat as unsupported.
int tagNumFor(int chanNum) {
    if (chanNum == kSplitChanNum) {
        return kMaxTags;
    }
    return chanNum == kMinTags || chanNum == kMaxTags ? chanNum : 0;
}

/// Samples every second pixel of every second row.
LightRatios measureLuminance(Rows<const Pixel3> rgb) {
    constexpr float kPixelsPerSample = 4;
    LightHistogram histogram{};
    for (int y = 0; y < rgb.height(); y += 2) {
        for (int x = 0; x < rgb.width(); x += 2) {
            const auto& [r, g, b] = rgb.row(y)[x];
            // The weights add up to 256, so the shift by 8 keeps the result within a byte. White
            // gives (256 * 255 + 128) >> 8 = 255 and falls into bin 63; the histogram needs at
            // least 64 bins.
            const int luminance = (76 * r + 150 * g + 30 * b + 128) >> 8;
            ++histogram[luminance / 4];
        }
    }

    const auto pixelNum = static_cast<float>(rgb.width() * rgb.height());
    const auto share = [&](int firstBin, int endBin) {
        const uint32_t count =
            std::reduce(histogram.begin() + firstBin, histogram.begin() + endBin);
        // The factor makes up for the skipped pixels: a picture of 4 x 4 has 4 samples, and 4 / 16
        // * 4 = 1.
        return static_cast<float>(count) / pixelNum * kPixelsPerSample;
    };
    // The first three shares all start at bin 0, so they overlap and do not add up to 1 with the
    // last.
    return {.night = share(0, kNightBins),
            .low = share(0, kLowBins),
            .mid = share(0, kMidBins),
            .high = share(kFirstHighBin, histogram.size())};
}

}  // namespace

int SpeGlareCls::checkModel() const {
    return expectBuffers(mNet, {kRgbBytes}, {{.types = kBytes}});
}

int SpeGlareCls::getTagNum() const {
    ZARN_REQUIRE(mNet.isLoaded(), 0, "net is not load");
    const int tagNum = tagNumFor(output().chanNum);
    ZARN_REQUIRE(tagNum > 0, 0, "error oBuffs chanNum %d is not support", output().chanNum);
    return tagNum;
}

int SpeGlareCls::process(GlareClsProcParam& param) {
    ZARN_REQUIRE_LOADED(mNet);
    ZARN_REQUIRE(param.tagData, HBXResultInvalidParam, "Invalid parameter! param.tagData %p",
                 param.tagData);

    const VImage rgb = imageOf(input(), kVIFormatR8G8B8);
    ZARN_TIMED_STEP("SpeGlareCls::convertImg",
                    ImgOps::convert(rgb, VImage::fromApiImage(param.image), param.rotation));
    ZARN_DUMP(numbered("glare_cls_net_in_", param.rotation), rgb);
    ZARN_TIMED_STEP("SpeGlareCls::gammaCorrect", gammaCorrect(rgb));
    ZARN_DUMP(numbered("glare_cls_net_in_gamma_", param.rotation), rgb);
    ZARN_TIMED_STEP("SpeGlareCls::forward", mNet.forward());
    ZARN_TIMED_STEP("SpeGlareCls::post", post(output(), *param.tagData));
    return HBXResultSuccess;
}

int SpeGlareCls::gammaCorrect(const VImage& rgb) {
    const LightRatios light = measureLuminance(rowsOf<Pixel3>(rgb));
    const float gamma = chooseGamma<float>(light);
    ZARN_LOGD("nLightRatio %.4f lLightRatio %.4f mLightRatio %.4f hLightRatio %.4f gamma %.4f",
              light.night, light.low, light.mid, light.high, gamma);
    return ImgOps::gammaCorrect(rgb, gamma);
}

int SpeGlareCls::post(const qel::POKTBuff& classScores, ZARNTagData& tagData) {
    const int chanNum = classScores.chanNum;
    const int tagNum = tagNumFor(chanNum);
    ZARN_REQUIRE(tagNum > 0, HBXResultUnsupported, "unsupport chanNum %d", chanNum);

    std::array<float, kMaxTags> scores{};
    for (int i = 0, channel = 0; i < tagNum; ++i) {
        scores[i] = realValueOfByteOrFloat(classScores, channel++);
        if (i == 1 && chanNum == kSplitChanNum) {
            // After the split `channel` runs one ahead of `i`. With 6 channels tag 1 takes the
            // larger of channels 1 and 2, and tags 2 to 4 take channels 3 to 5.
            scores[i] = std::max(scores[i], realValueOfByteOrFloat(classScores, channel++));
        }
    }
    // Only the scores in use compete, so the zeros behind them cannot win when there are 3 tags.
    const int best = argMax(std::span(scores).first(tagNum));
    for (int i = 0; i < tagNum; ++i) {
        // The tags share one type, so the class is told by the position. The caller's array needs
        // room for getTagNum() tags.
        tagData.tags[i] = makeTag(kGlareTagType, i == best, scores[i]);
    }
    tagData.isValid = 1;
    return HBXResultSuccess;
}

}  // namespace zarn
