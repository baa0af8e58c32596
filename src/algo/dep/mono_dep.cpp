/*
 * Turns one camera frame into a 16-bit depth map in the caller's image. A call takes three steps:
 * prev turns and scales the frame to the network's input and quantises it by table, the network
 * runs, and post converts the output to hundredths, brings them to their final scale, undoes the
 * rotation and resizes. The rotation chosen in process goes to both prev and post, which must
 * agree on it, or the map would lie differently from the frame. The member images are work
 * buffers, written anew before they are read.
 */
#include "algo/dep/mono_dep.h"

#include <tuple>

#include "algo/base/dump.h"
#include "algo/base/img_ops.h"
#include "algo/base/net_input.h"
#include "algo/dep/depth_map.h"
#include "imgproc/olmu_cv.h"

namespace zarn {
namespace {

// ---- The network's input -----------------------------------------------------------------------

/// How one channel, less its mean, is quantised.
struct ChannelCode {
    float mean;
    // Used without an offset: byte 0 of the first channel gives about -26287 and byte 255 about
    // 27913, both inside int16_t.
    float signedStep;
    float unsignedStep;
    // The element that stands for the mean, since an unsigned type has no negative values. In the
    // first channel byte 0 comes to about -0.5 and is stored as 0, while byte 255 comes to about
    // 65534.5, so the bytes span nearly the whole type.
    int unsignedZero;
};

constexpr ChannelCode kChannelCodes[3] = {
    {0.485f, 1.845026963565033e-05f, 1.5259021893143654e-05f, 31784},
    {0.456f, 1.8047425328404643e-05f, 1.5259023712133057e-05f, 29884},
    {0.406f, 1.81279938260559e-05f, 1.5259021893143654e-05f, 26607},
};

/// The input element of each channel and byte.
template <typename T>
constexpr auto kInputTable = [] {
    std::array<std::array<T, UINT8_MAX + 1>, 3> table{};
    for (int channel = 0; channel < 3; ++channel) {
        const ChannelCode& code = kChannelCodes[channel];
        for (int byte = 0; byte <= UINT8_MAX; ++byte) {
            const double centred = byte / 255.0 - double{code.mean};
            // Worked out in double at compile time, so a frame costs one lookup per byte and no
            // division. Saturation catches the ends, where a value can fall just outside the type.
            table[channel][byte] = saturate<T>(
                std::is_signed_v<T> ? centred / double{code.signedStep}
                                    : centred / double{code.unsignedStep} + code.unsignedZero);
        }
    }
    return table;
}();

template <typename T>
void fillFromTable(const qel::POKTBuff& input, const VImage& rgb) {
    fillInput<T>(input, rgb,
                 [](uint8_t byte, int channel) { return kInputTable<T>[channel][byte]; });
}

// ---- Normalisation -----------------------------------------------------------------------------

/// The camera is modelled at a quarter of the frame's size.
constexpr float kCameraScale = 0.25f;
/// Its focal length without zoom, as a share of the longer side.
constexpr double kFocalShare = 0.7;

// The distance is focalLength / (shortWidth * inverse), with the inverse stored in hundredths. For
// focalLength 700, shortWidth 750 and baseline 20, an input of 100 gives a distance of 70000 / 750
// / 100 = 0.933 and a disparity of 14 / 0.933 = 15, stored as 1500. Between the two limits the
// focal length cancels out; it matters where the distance is clamped.
void toDisparities(Rows<const uint16_t> src, Rows<uint16_t> dst, int shortWidth, float focalLength,
                   float baseline) {
    constexpr float kNearest = 0.1f;  // metres
    constexpr float kFarthest = 65;
    constexpr float kMillimetresPerMetre = 1000;
    const float distanceAtOne = focalLength * kDepthStepsPerUnit / static_cast<float>(shortWidth);
    const float disparityAtOneMetre = focalLength * baseline / kMillimetresPerMetre;
    storeDepth(src, dst, [=](float inverse) {
        // With a positive focal length an input of 0 divides to infinity, which the clamp below
        // brings to 65.
        const float distance = distanceAtOne / inverse;
        return disparityAtOneMetre /
               std::min(std::max(distance, float{kNearest}), float{kFarthest});
    });
}

// Needs least < most, as their difference is the divisor; normalizeDepth sees to that. With least
// 200 and most 1200, a value of 700 becomes 500 * 25500 / 1000 = 12750.
void stretch(Rows<const uint16_t> src, Rows<uint16_t> dst, int least, int most) {
    // The product below still fits an int: 65535 * 25500 is about 1.67 billion, under the limit of
    // 2.15 billion. A much larger range would need a wider type.
    constexpr int kRelativeRange = 25500;
    // Doubles give the integer quotient exactly, and unlike integers they divide in vectors.
    transformRows(src, dst, [=, range = static_cast<double>(most - least)](int value) {
        return static_cast<int>((value - least) * kRelativeRange / range);
    });
}

}  // namespace

void normalizeDepth(const VImage& src, const VImage& dst, int metricMode, int shortWidth,
                    float focalLength, float baseline) {
    const Rows<const uint16_t> from = rowsOf<uint16_t>(src);
    const Rows<uint16_t> to = rowsOf<uint16_t>(dst);
    if (metricMode != 0) {
        toDisparities(from, to, shortWidth, focalLength, baseline);
    } else if (const auto [least, most] = leastAndMost(from); least < most) {
        // leastAndMost has gone through the map before this writes to it, which lets src and dst
        // be the same image.
        stretch(from, to, least, most);
    } else {
        ZARN_LOGE("%sAll pixels have the same value!", __func__);
        // A flat map has no range to stretch, so it keeps its one value as it was read.
        fillRows(to, least);
    }
}

ResImageInfo MonoDep::getResultImageInfo(const MonoDepProcParam& param) {
    return depthInfoOf(param.srcImg);
}

int MonoDep::checkModel() const {
    // fillNetInput and invQuant answer for the element types.
    return expectBuffers(mNet, {{.channels = 3}}, {{.channels = 1}});
}

int MonoDep::init() {
    // Without a valid section this succeeds and loads nothing; process checks for itself that the
    // net is loaded.
    return mCfg->isValid ? NetAlgo::init() : HBXResultSuccess;
}

int MonoDep::deinit() {
    mRgb.release();
    mDepth.release();
    mTurned.release();
    return NetAlgo::deinit();
}

int MonoDep::process(MonoDepProcParam& param) {
    ZARN_REQUIRE_LOADED(mNet);
    ZARN_REQUIRE(param.depData, HBXResultInvalidParam, "Invalid parameter! param.depData %p",
                 param.depData);

    // A landscape frame is turned by 90, while portrait and square ones stay as they are. The
    // device rotation plays no part in this mode.
    const int toPortrait = param.srcImg.width > param.srcImg.height ? 90 : 0;
    const int rotation = mCfg->depthMode != 0 ? param.devRotation : toPortrait;
    ZARN_LOGD("devRotation %d rotation %d model %s loaded %f %d %d %f %f", param.devRotation,
              rotation, mCfg->model.name, mCfg->baseline, mCfg->depthMode, mCfg->metricMode,
              mCfg->vOffset, mCfg->vScale);

    ZARN_STEP("prev", prev(param, rotation));
    ZARN_STEP("forward", mNet.forward());
    ZARN_STEP("post", post(param, rotation));
    // Set last, once post has written the map.
    param.depData->isValid = 1;
    return HBXResultSuccess;
}

int MonoDep::prev(const MonoDepProcParam& param, int rotation) {
    ZARN_RETURN_IF_ERROR(mRgb.create(sizeOf(input()), kVIFormatR8G8B8));
    ZARN_STEP("ImgOps::convert",
              ImgOps::convert(mRgb, VImage::fromApiImage(param.srcImg), rotation));
    dumpImage("dep_mono_net_in", mRgb);
    return fillNetInput(input(), mRgb);
}

int MonoDep::fillNetInput(const qel::POKTBuff& input, const VImage& rgb) {
    // The buffer's type is known only at run time, so it picks the table here. For another type
    // nothing is written.
    switch (input.buffType) {
        case qel::kBuffInt16: fillFromTable<int16_t>(input, rgb); return HBXResultSuccess;
        case qel::kBuffUint16: fillFromTable<uint16_t>(input, rgb); return HBXResultSuccess;
        default:
            ZARN_LOGE("unsupported pokt buff type %d", input.buffType);
            return HBXResultUnsupported;
    }
}

int MonoDep::post(const MonoDepProcParam& param, int rotation) {
    // minmax returns references, which stay good because both sides are members of param and not
    // temporaries. Sorting the sides gives the same camera however the frame lies: 4000 x 3000 and
    // 3000 x 4000 both lead to 1000, 750 and, at zoom 1, a focal length of 700.
    const auto [shortSide, longSide] = std::minmax(param.srcImg.width, param.srcImg.height);
    const float longWidth = static_cast<float>(longSide) * kCameraScale;
    const float shortWidth = static_cast<float>(shortSide) * kCameraScale;
    const auto focalLength = static_cast<float>(longWidth * kFocalShare * param.uiZoomRatio);
    ZARN_LOGD("longWidth %f shortWidth %f focalLength %f metricDepth %d", longWidth, shortWidth,
              focalLength, mCfg->metricMode);

    ZARN_RETURN_IF_ERROR(mDepth.create(sizeOf(output()), kVIFormatGrayU16));
    int ret = invQuant(mDepth, output(), mCfg->vScale, mCfg->vOffset);
    ZARN_CHECK(ret == HBXResultSuccess, ret);
    dumpImage("dep_mono_inv_quant", mDepth);

    // Runs before the resize, so the least and the most are those of the network's own output and
    // not of interpolated pixels.
    normalizeDepth(mDepth, mDepth, mCfg->metricMode, static_cast<int>(shortWidth), focalLength,
                   mCfg->baseline);
    dumpImage("dep_mono_netout_norm", mDepth);

    const VImage result = VImage::fromApiImage(param.depData->depth);
    ret = turnBackAndResize(result, rotation);
    ZARN_CHECK(ret == HBXResultSuccess, ret);
    dumpImage("dep_mono_out", result);
    return HBXResultSuccess;
}

int MonoDep::invQuant(const VImage& dst, const qel::POKTBuff& output, float vScale, float vOffset) {
    // The offset is in units of q, as it is added before scaling. With vOffset -200 and vScale
    // 0.01, a q of 1000 stands for 8 and is stored as 800; a negative result saturates to 0.
    const auto valueOf = [=](float q) { return (q + vOffset) * vScale; };
    switch (output.buffType) {
        case qel::kBuffInt16:
            storeDepth(rowsOf<int16_t>(output), rowsOf<uint16_t>(dst), valueOf);
            return HBXResultSuccess;
        case qel::kBuffUint16:
            storeDepth(rowsOf<uint16_t>(output), rowsOf<uint16_t>(dst), valueOf);
            return HBXResultSuccess;
        default:
            ZARN_LOGE("buffer type %d is not support!", output.buffType);
            return HBXResultUnsupported;
    }
}

int MonoDep::turnBackAndResize(VImage result, int rotation) {
    if (!isTurn(rotation)) {
        return olmuResizeBilinear(&mDepth.view(), &result, nullptr);
    }
    // The rotation refuses an image that could not be made.
    std::ignore = mTurned.create(turned(mDepth.size(), rotation), kVIFormatGrayU16);
    // Completes the full circle: a frame that prev turned by 90 gets a map turned by another 270.
    // Turning comes before the resize, because the result has the frame's orientation and not the
    // network's.
    ZARN_RETURN_IF_ERROR(ImgOps::rotateU16(mDepth, mTurned, 360 - rotation, 1));
    dumpImage("dep_mono_rotate", mTurned);
    return olmuResizeBilinear(&mTurned.view(), &result, nullptr);
}

void MonoDep::dumpImage(const char* name, const VImage& image) {
    if (image.format == kVIFormatGrayU16) {
        ZARN_DUMP_VIEWABLE(name, image, Narrowing::kHighByte);
    } else if (dumpsOn()) {
        dumpAsGray(name, image);
    }
}

}  // namespace zarn
