/*
 * Writes image bytes into a three-channel network input, converting each byte to the input's
 * element type. Both public functions end in the fillInput template and differ only in the
 * conversion that they pass to it.
 */
#include "algo/base/net_input.h"

#include "base/check.h"

namespace zarn {
namespace {

// The order is a template argument of fillInput, so the run-time choice is made once here and not
// for each pixel.
template <typename T, typename Convert>
int fillInOrder(const qel::POKTBuff& input, const VImage& image, ChannelOrder order,
                Convert convert) {
    const auto anyChannel = [=](uint8_t value, int) { return static_cast<T>(convert(value)); };
    if (order == ChannelOrder::kSame) {
        fillInput<T>(input, image, anyChannel);
    } else {
        fillInput<T, ChannelOrder::kReversed>(input, image, anyChannel);
    }
    return HBXResultSuccess;
}

}  // namespace

void fillFaceInput(const qel::POKTBuff& input, const VImage& image) {
    fillInput<float>(input, image, [](uint8_t value, int) { return normaliseFaceByte(value); });
}

int fillFullRangeInput(const qel::POKTBuff& input, const VImage& image, ChannelOrder order) {
    switch (input.buffType) {
        case qel::kBuffInt8:
            // Byte 0 becomes -128 and 255 becomes 127.
            return fillInOrder<int8_t>(input, image, order, [](int v) { return v - 128; });
        case qel::kBuffUint8:
            return fillInOrder<uint8_t>(input, image, order, [](int v) { return v; });
        case qel::kBuffInt16:
            // 257 is 65535 / 255, so 255 gives 65535 - 32768 = 32767 and 0 gives -32768.
            return fillInOrder<int16_t>(input, image, order, [](int v) { return v * 257 - 32768; });
        case qel::kBuffUint16:
            return fillInOrder<uint16_t>(input, image, order,
                                         [](float v) { return v / 255.0f * 65535.0f; });
        default:
            ZARN_LOGE("unsupported pokt buff type %d", input.buffType);
            return HBXResultUnsupported;
    }
}

}  // namespace zarn
