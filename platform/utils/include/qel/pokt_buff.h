#pragma once

#include <cstdint>

namespace qel {

/// The element types of a network buffer.
enum BuffType : int32_t {
    kBuffInt8 = 1,
    kBuffUint8 = 2,
    kBuffInt16 = 3,
    kBuffUint16 = 4,
    kBuffFloat32 = 8,
};

/// One input or output of a network, stored in the order batch, height, width, channel.
/// An integer element q stands for the real value (q - zeroPoint) * scale.
struct POKTBuff {
    int32_t batchNum = 0;
    int32_t buffHei = 0;
    int32_t buffWid = 0;
    int32_t chanNum = 0;
    int32_t buffType = 0;  ///< a BuffType
    int32_t buffLen = 0;   ///< bytes
    uint8_t reserved[8] = {};
    void* buff = nullptr;
    float scale = 0;
    int32_t zeroPoint = 0;
};
static_assert(sizeof(POKTBuff) == 48);

}  // namespace qel
