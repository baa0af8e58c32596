#pragma once

// Network buffers as typed elements, as real values and as images.

#include <span>
#include <type_traits>

#include "algo/base/algo.h"
#include "image/view.h"
#include "qel/pokt_buff.h"

namespace zarn {

inline VSize sizeOf(const qel::POKTBuff& buff) {
    return {buff.buffWid, buff.buffHei};
}

inline int elementCount(const qel::POKTBuff& buff) {
    return buff.buffHei * buff.buffWid * buff.chanNum;
}

/// All elements. T must have the size of the buffer's type: see expectBuffers.
template <typename T>
std::span<T> elementsOf(const qel::POKTBuff& buff) {
    assert(elementCount(buff) * sizeof(T) <= static_cast<size_t>(buff.buffLen));
    return {static_cast<T*>(buff.buff), static_cast<size_t>(elementCount(buff))};
}

/// The elements as rows of buffWid * chanNum.
template <typename T>
Rows<T> rowsOf(const qel::POKTBuff& buff) {
    return {elementsOf<T>(buff).data(), buff.buffWid * buff.chanNum, buff.buffHei};
}

/// The channels of one grid cell.
template <typename T>
std::span<T> cellOf(const qel::POKTBuff& buff, int x, int y) {
    return elementsOf<T>(buff).subspan((y * buff.buffWid + x) * buff.chanNum, buff.chanNum);
}

/// The buffer as an image whose pixels are its cells.
inline VImage imageOf(const qel::POKTBuff& buff, int format) {
    assert(buff.buffWid * buff.buffHei * getBytesPerPixel(format) <= buff.buffLen);
    return packedImage(buff.buff, sizeOf(buff), format);
}

/// The size of a Gray result with one pixel per cell of the buffer.
inline ResImageInfo grayInfoOf(const qel::POKTBuff& buff) {
    return {kVIFormatGray, buff.buffWid, buff.buffHei, buff.buffWid};
}

/// Calls `visit` with the elements as a span of the buffer's own type; does nothing and returns
/// false for an unknown type.
template <typename Visit>
bool visitElements(const qel::POKTBuff& buff, Visit visit) {
    switch (buff.buffType) {
        case qel::kBuffInt8: visit(elementsOf<int8_t>(buff)); return true;
        case qel::kBuffUint8: visit(elementsOf<uint8_t>(buff)); return true;
        case qel::kBuffInt16: visit(elementsOf<int16_t>(buff)); return true;
        case qel::kBuffUint16: visit(elementsOf<uint16_t>(buff)); return true;
        case qel::kBuffFloat32: visit(elementsOf<float>(buff)); return true;
        default: return false;
    }
}

/// The real value that an element of the buffer stands for.
template <typename T>
float dequantise(const qel::POKTBuff& buff, T element) {
    return (static_cast<float>(element) - static_cast<float>(buff.zeroPoint)) * buff.scale;
}

/// The real value of element `index`, whatever the buffer's type.
inline float realValue(const qel::POKTBuff& buff, int index) {
    float value = 0;
    visitElements(buff, [&](auto elements) { value = dequantise(buff, elements[index]); });
    return value;
}

/// The real value of element `index` where the scene networks' convention holds: a float, or else
/// a byte that is read as unsigned.
inline float realValueOfByteOrFloat(const qel::POKTBuff& buff, int index) {
    return buff.buffType == qel::kBuffFloat32 ? elementsOf<float>(buff)[index]
                                              : dequantise(buff, elementsOf<uint8_t>(buff)[index]);
}

}  // namespace zarn
