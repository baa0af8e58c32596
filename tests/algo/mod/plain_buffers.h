/*
 * Builds POKTBuff descriptors over memory that the same object owns, so that code reading network
 * buffers can be fed chosen values. Appending allocates a block, describes it and fills it;
 * planting then overwrites single values in a buffer appended before. Both take real values and
 * store them by the scale and zero point in the descriptor.
 */
#pragma once

#include <cmath>
#include <deque>
#include <vector>

#include "algo/base/tensor.h"

namespace zarn::test {

/// Network buffers without a network.
template <typename T>
class PlainBuffers {
public:
    /// Appends a buffer that holds the real value `fill` everywhere.
    void add(VSize grid, int channels, float fill, float scale = 1, int zeroPoint = 0) {
        std::vector<T>& block = mBlocks.emplace_back(grid.width * grid.height * channels);
        buffs.push_back({.batchNum = 1,
                         .buffHei = grid.height,
                         .buffWid = grid.width,
                         .chanNum = channels,
                         .buffType = kType,
                         .buffLen = static_cast<int>(block.size() * sizeof(T)),
                         .buff = block.data(),
                         .scale = scale,
                         .zeroPoint = zeroPoint});
        // Filled last, because the scale and zero point are read back from the descriptor just
        // pushed.
        std::ranges::fill(block, stored(buffs.back(), fill));
    }

    /// Appends a buffer of one cell.
    void addCell(const std::vector<float>& values, float scale, int zeroPoint = 0) {
        add({1, 1}, static_cast<int>(values.size()), 0, scale, zeroPoint);
        plant(static_cast<int>(buffs.size()) - 1, 0, 0, values);
    }

    /// Writes real values into a cell of buffer `index`, from `channel` on.
    void plant(int index, int x, int y, const std::vector<float>& values, int channel = 0) {
        // The channels of a cell lie side by side. Values past the last channel run on into the
        // next cell; at() throws only beyond the block.
        const qel::POKTBuff& buff = buffs[index];
        for (const float value : values) {
            mBlocks[index].at((y * buff.buffWid + x) * buff.chanNum + channel++) =
                stored(buff, value);
        }
    }

    std::vector<qel::POKTBuff> buffs;

private:
    static constexpr qel::BuffType kType = std::is_same_v<T, float> ? qel::kBuffFloat32
                                           : std::is_signed_v<T>    ? qel::kBuffInt8
                                                                    : qel::kBuffUint8;

    static T stored(const qel::POKTBuff& buff, float value) {
        // With scale 0.5 and zero point 3, the value 1 is stored as 5. Nothing clamps the result,
        // so it has to fit T.
        const float exact = value / buff.scale + static_cast<float>(buff.zeroPoint);
        return static_cast<T>(std::is_integral_v<T> ? std::round(exact) : exact);
    }

    // A deque keeps its elements in place as it grows, which the raw pointers in buffs rely on.
    std::deque<std::vector<T>> mBlocks;
};

inline std::array<int, 4> edgesOf(const VRect& box) {
    return {box.left, box.top, box.right, box.bottom};
}

}  // namespace zarn::test
