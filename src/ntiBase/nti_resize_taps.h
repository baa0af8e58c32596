#pragma once

// Where the samples of a resized image come from, and the cache that spares resampling a source
// row twice.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace zarn {

/// Weights count 1/256.
constexpr int kWeightBits = 8;
constexpr int kWholeWeight = 1 << kWeightBits;

/// The type that holds a sample times a weight.
template <typename T,
          typename Unsigned = std::conditional_t<
              sizeof(T) == 1, uint16_t, std::conditional_t<sizeof(T) == 2, uint32_t, uint64_t>>>
using Weighted = std::conditional_t<std::is_signed_v<T>, std::make_signed_t<Unsigned>, Unsigned>;

/// Destination rows `start` to `end` - 1.
struct RowBand {
    int start = 0;
    int end = 0;

    /// Both ends rounded down to a multiple of `step`.
    RowBand alignedTo(int step) const { return {start / step * step, end / step * step}; }

    /// The same part of a plane with half as many rows.
    RowBand halved() const { return {start / 2, end / 2}; }
};

/// The two source rows, or columns, between which a destination one lies.
struct Tap {
    int first;
    int second;
    int weight;  ///< the share of `second`

    /// A tie goes to the second.
    int nearest() const { return weight < kWholeWeight / 2 ? first : second; }
};

/// The taps along one axis, from pixel centre to pixel centre.
class Axis {
public:
    Axis(int srcLen, int dstLen)
        : mScale(static_cast<float>(srcLen) / static_cast<float>(dstLen)),
          mLast(static_cast<float>(srcLen - 1)) {}

    Tap operator[](int i) const {
        const float centre = (static_cast<float>(i) + 0.5F) * mScale;
        const float position = centre - 0.5F;
        const auto first = static_cast<int>(std::min(std::max(position, 0.0F), mLast));
        return {first, static_cast<int>(std::min(centre + 0.5F, mLast)),
                static_cast<int>(std::abs(position - static_cast<float>(first)) * kWholeWeight)};
    }

private:
    float mScale;
    float mLast;
};

/// The taps of all destination columns, as a view of three arrays that follow each other.
struct XTable {
    static constexpr int kArrays = 3;

    XTable() = default;
    XTable(uint16_t* arrays, int dstLen)
        : weightTab(arrays), x0Tab(arrays + dstLen), x1Tab(x0Tab + dstLen), length(dstLen) {}

    void fill(int srcLen) const;

    Tap operator[](int x) const { return {x0Tab[x], x1Tab[x], weightTab[x]}; }

    uint16_t* weightTab = nullptr;
    uint16_t* x0Tab = nullptr;
    uint16_t* x1Tab = nullptr;
    int length = 0;
};

/// Two buffers that hold the source rows last resampled.
template <typename T>
class RowCache {
public:
    RowCache(T* rowBuf0, T* rowBuf1) : mUpper{rowBuf0}, mLower{rowBuf1} {}

    /// The buffers of two source rows. `resample(y, buffer)` runs for those that are not held yet.
    template <typename Resample>
    std::pair<const T*, const T*> fetch(int y0, int y1, Resample resample) {
        if (y0 == mLower.y) {
            std::swap(mUpper, mLower);
        }
        const T* upper = mUpper.hold(y0, resample);
        return {upper, y1 == y0 ? upper : mLower.hold(y1, resample)};
    }

private:
    struct Slot {
        T* buffer;
        int y = -1;

        template <typename Resample>
        const T* hold(int row, Resample& resample) {
            if (std::exchange(y, row) != row) {
                resample(row, buffer);
            }
            return buffer;
        }
    };

    Slot mUpper;
    Slot mLower;
};

}  // namespace zarn
