#include "ntiBase/nti_color_base.h"

#include "base/numeric.h"
#include "base/simd.h"

ZARN_SIMD_BEGIN

/// The scalar form, beside the one for vectors.
static int scaleBy256ths(int value, int factor) {
    return (value * factor) >> 8;
}

namespace {

// The matrix in 64ths. Luma enters with a factor of exactly 1, so a channel is the luma plus an
// offset that depends on the chroma pair alone and serves four pixels. The biases take 128 off
// the chroma and round.
constexpr int16_t kRedPerV = 22970;    // 1.402 * 64 * 256
constexpr int16_t kGreenPerU = 22553;  // 0.34414 * 64 * 1024
constexpr int16_t kGreenPerV = 11700;  // 0.71414 * 64 * 256
constexpr int16_t kBluePerU = 29032;   // 1.772 * 64 * 256
constexpr int16_t kRedBias = -11453;
constexpr int16_t kGreenBias = 8701;
constexpr int16_t kBlueBias = -14484;
constexpr int kFractionBits = 6;

template <typename T>
struct Offsets {
    T first, green, last;
};

/// What the channels add to the luma, for one chroma pair or for a vector of them.
template <ChromaOrder kChroma, ColorOrder kColor, typename T>
inline auto offsetsOf(T firstOfPair, T secondOfPair) {
    const T u = kChroma == ChromaOrder::kUV ? firstOfPair : secondOfPair;
    const T v = kChroma == ChromaOrder::kUV ? secondOfPair : firstOfPair;
    const auto red = (scaleBy256ths(v, kRedPerV) + kRedBias) >> kFractionBits;
    const auto green =
        (kGreenBias - (scaleBy256ths(u, kGreenPerU) >> 2) - scaleBy256ths(v, kGreenPerV)) >>
        kFractionBits;
    const auto blue = (scaleBy256ths(u, kBluePerU) + kBlueBias) >> kFractionBits;
    using Result = Offsets<std::remove_const_t<decltype(red)>>;
    return kColor == ColorOrder::kRgb ? Result{red, green, blue} : Result{blue, green, red};
}

/// The offsets of one channel, spread over both pixels of each pair. They need nine bits; split by
/// sign they fit bytes, and the luma is never widened.
class ByteOffsets {
public:
    explicit ByteOffsets(I16 offsets) {
        const I16 positive = max(offsets, I16{});
        mRaise = U8(U16(positive) * 0x0101);
        mLower = U8(U16(positive - offsets) * 0x0101);
    }

    U8 addTo(U8 luma) const { return subtractSaturated(addSaturated(luma, mRaise), mLower); }

private:
    U8 mRaise;
    U8 mLower;
};

template <ChromaOrder kChroma, ColorOrder kColor>
[[gnu::flatten]] void convertRowPair(Rows<const uint8_t> luma, const uint8_t* chroma,
                                     Rows<uint8_t> dst) {
    const auto block = [=](int x) {
        const U16 pairs = load<U16>(chroma + x);
        const auto offsets = offsetsOf<kChroma, kColor>(pairs & 0xFF, pairs >> 8);
        const ByteOffsets first(offsets.first);
        const ByteOffsets green(offsets.green);
        const ByteOffsets last(offsets.last);
        for (int y = 0; y < 2; ++y) {
            const U8 gray = load<U8>(luma.row(y) + x);
            storePixels(dst.row(y) + 3 * x, first.addTo(gray), green.addTo(gray), last.addTo(gray));
        }
    };
    const auto column = [=](int x) {
        const auto offsets = offsetsOf<kChroma, kColor, int>(chroma[x & ~1], chroma[x | 1]);
        for (int y = 0; y < 2; ++y) {
            const int gray = luma.row(y)[x];
            uint8_t* pixel = dst.row(y) + 3 * x;
            pixel[0] = saturate<uint8_t>(gray + offsets.first);
            pixel[1] = saturate<uint8_t>(gray + offsets.green);
            pixel[2] = saturate<uint8_t>(gray + offsets.last);
        }
    };
    forEachBlock<kVectorBytes>(luma.width(), block, column);
}

template <ChromaOrder kChroma>
auto converterTo(ColorOrder order) {
    return order == ColorOrder::kRgb ? convertRowPair<kChroma, ColorOrder::kRgb>
                                     : convertRowPair<kChroma, ColorOrder::kBgr>;
}

}  // namespace

void nvToColorRows(Rows<const uint8_t> luma, Rows<const uint8_t> chroma, ChromaOrder chromaOrder,
                   Rows<uint8_t> dst, ColorOrder colorOrder) {
    const auto convert = chromaOrder == ChromaOrder::kUV
                             ? converterTo<ChromaOrder::kUV>(colorOrder)
                             : converterTo<ChromaOrder::kVU>(colorOrder);
    for (int y = 0; y + 1 < luma.height(); y += 2) {
        convert(luma.band(y, 2), chroma.row(y / 2), dst.band(y, 2));
    }
}

ZARN_SIMD_END
