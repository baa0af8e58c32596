/*
 * Scales an NV12 or NV21 frame to the network's size, spreads it into interleaved Y, U, V and
 * turns the network's logits into two tags, one for moire and one for the stage. Input and output
 * may each be bytes or 16-bit words, so prev and process choose the template instance separately
 * from each buffer's type. The scaled frame sits in mResized, which is kept between calls until
 * deinit releases it.
 */
#include "algo/spe/spe_cls_opt.h"

#include "algo/base/dump.h"
#include "algo/base/records.h"
#include "algo/base/scores.h"
#include "base/dispatch.h"
#include "imgproc/olmu_cv.h"

namespace zarn {
namespace {

enum Tag { kMoireTag, kStageTag, kTagNum };

constexpr int kMoireTagType = 2;
constexpr int kStageTagType = 3;
constexpr int kStageNum = 3;

/// Gives each pixel of an NV image of even size its own Y, U and V, each as convert(byte).
template <typename T, typename Convert>
void fillYuv444(Rows<T> cells, const VImage& nv, Convert convert) {
    const Rows<const uint8_t> luma = rowsOf(nv), chroma = rowsOf(nv, 1);
    vectorised([=, vFirst = nv.format == kVIFormatNV21] {
        for (int y = 0; y < luma.height(); ++y) {
            const uint8_t* __restrict ys = luma.row(y);
            // Each chroma row serves two luma rows and each chroma pair two pixels: pixels 4 and 5
            // of rows 6 and 7 all read bytes 4 and 5 of chroma row 3.
            const uint8_t* __restrict pairs = chroma.row(y / 2);
            T* __restrict to = cells.row(y);
            // Each step reads and writes two whole pixels, so an odd width would run past the end
            // of the row.
            for (int x = 0; x < luma.width(); x += 2, to += 6) {
                to[0] = convert(ys[x]);
                to[3] = convert(ys[x + 1]);
                // vFirst counts as 0 or 1 here. In NV21 the pair is V, U, so U comes from x + 1
                // and V from x; in NV12 it is the other way round.
                to[1] = to[4] = convert(pairs[x + vFirst]);
                to[2] = to[5] = convert(pairs[x + !vFirst]);
            }
        }
    });
}

/// Channel 0 is the moire logit and the next three are those of the stages.
template <typename T>
void post(const qel::POKTBuff& logits, ZARNTagData& tagData, float moireTh) {
    ZARN_LOGD("config.moireTh %f", moireTh);
    const std::span tags(tagData.tags, kTagNum);
    std::ranges::fill(tags, ZARNTag{.value = -1});

    for (int k = 0; k < logits.chanNum; ++k) {
        const T raw = elementsOf<T>(logits)[k];
        // The score is a probability, so moireTh is compared on the scale 0 to 1, where a logit of
        // 0 gives 0.5.
        const float score = sigmoid(dequantise(logits, raw));
        ZARN_LOGD("chan[%d] value %-6d score %.6f moireTh %f", k, raw, score, moireTh);
        if (k == 0) {
            tags[kMoireTag] = makeTag(kMoireTagType, score > moireTh, score);
        } else if (k <= kStageNum && score > tags[kStageTag].score) {
            // The best stage so far wins, and a tie keeps the earlier one: scores 0.2, 0.7, 0.7 in
            // channels 1 to 3 give stage 1. Channels beyond these are only logged.
            tags[kStageTag] = makeTag(kStageTagType, k - 1, score);
        }
    }
    tagData.isValid = 1;
    tagData.tagNum = kTagNum;
    for (int i = 0; i < kTagNum; ++i) {
        ZARN_LOGD("idx %d type %d score %.6f flag %d", i, tags[i].type, tags[i].score,
                  tags[i].value);
    }
}

}  // namespace

int SpeOptCls::checkModel() const {
    constexpr unsigned kTypes = kUint8 | kWords;
    ZARN_RETURN_IF_ERROR(
        expectBuffers(mNet, {{.types = kTypes, .channels = 3}}, {{.types = kTypes}}));
    const auto [width, height] = sizeOf(input());
    // fillYuv444 works on blocks of two by two pixels that share one chroma pair.
    ZARN_REQUIRE(width % 2 == 0 && height % 2 == 0, HBXResultUnsupported,
                 "model %s does not fit: input 0 is %dx%d, needs even sizes", mNet.name(), width,
                 height);
    return HBXResultSuccess;
}

int SpeOptCls::deinit() {
    mResized.release();
    return NetAlgo::deinit();
}

int SpeOptCls::getTagNum() {
    return kTagNum;
}

int SpeOptCls::process(SpeOptClsProcParam& param) {
    ZARN_REQUIRE(mNet.isLoaded(), HBXResultInvalidParam, "net is not init yet");
    ZARN_REQUIRE(param.tagData, HBXResultInvalidParam, "Invalid parameter! param.tagData %p",
                 param.tagData);

    ZARN_RETURN_IF_ERROR(prev(VImage::fromApiImage(param.image)));
    ZARN_STEP("forward", mNet.forward());
    if (output().buffType == qel::kBuffUint8) {
        postU8(output(), *param.tagData, *mCfg);
    } else {
        postS16(output(), *param.tagData, *mCfg);
    }
    return HBXResultSuccess;
}

int SpeOptCls::prev(const VImage& image) {
    ZARN_REQUIRE(isNV(image.format), HBXResultUnsupported,
                 "format %d is not supported, needs NV12 or NV21", image.format);
    // Keeping the frame's own format lets fillYuv444 still tell the order of U and V.
    ZARN_RETURN_IF_ERROR(mResized.create(sizeOf(input()), image.format));
    VImage resized = mResized.view();
    ZARN_STEP("olmuResizeBilinear", olmuResizeBilinear(&image, &resized, nullptr));
    ZARN_DUMP("spe_optCls_net_in", resized);

    if (input().buffType == qel::kBuffUint8) {
        fillYuv444(rowsOf<uint8_t>(input()), resized, [](uint8_t v) { return v; });
    } else {
        // Centres the byte on zero and widens it to the 16-bit range: 0 becomes -32768, 128
        // becomes 0 and 255 becomes 32512.
        fillYuv444(rowsOf<int16_t>(input()), resized,
                   [](uint8_t v) { return static_cast<int16_t>((v - 128) * 256); });
    }
    if (extraDumpsOn()) {
        dumpBytes(numbered("opt_net_in", resized.width) + numbered("x", resized.height) + ".yuv444",
                  input().buff, input().buffLen);
    }
    return HBXResultSuccess;
}

void SpeOptCls::postU8(const qel::POKTBuff& logits, ZARNTagData& tagData,
                       const SpeOptClsConfig& cfg) {
    post<uint8_t>(logits, tagData, cfg.MoireTh);
}

void SpeOptCls::postS16(const qel::POKTBuff& logits, ZARNTagData& tagData,
                        const SpeOptClsConfig& cfg) {
    post<int16_t>(logits, tagData, cfg.MoireTh);
}

}  // namespace zarn
