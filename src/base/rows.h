#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace zarn {

/// A typed view of a two-dimensional array whose rows may be padded; `rows[y][x]` is one element.
/// Like a span it owns nothing and is passed by value.
template <typename T>
class Rows {
public:
    Rows() = default;

    /// `width` counts elements and `stride` bytes.
    Rows(T* first, int width, int height, ptrdiff_t stride)
        : mFirst(first), mWidth(width), mHeight(height), mStride(stride) {}

    /// Rows without padding.
    Rows(T* first, int width, int height) : Rows(first, width, height, width * sizeof(T)) {}

    operator Rows<const T>() const { return {mFirst, mWidth, mHeight, mStride}; }

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    ptrdiff_t stride() const { return mStride; }

    /// The first element of a row, for the loops that work on pointers.
    T* row(int y) const {
        using Byte = std::conditional_t<std::is_const_v<T>, const std::byte, std::byte>;
        return reinterpret_cast<T*>(reinterpret_cast<Byte*>(mFirst) + y * mStride);
    }

    std::span<T> operator[](int y) const {
        assert(y >= 0 && y < mHeight);
        return {row(y), static_cast<size_t>(mWidth)};
    }

    /// A rectangle that lies inside this view.
    Rows window(int x, int y, int width, int height) const {
        assert(x >= 0 && y >= 0 && x + width <= mWidth && y + height <= mHeight);
        return {row(y) + x, width, height, mStride};
    }

    /// `height` whole rows from row y on.
    Rows band(int y, int height) const { return window(0, y, mWidth, height); }

    /// The same memory as elements of another type, such as bytes as three-byte pixels.
    template <typename U>
    Rows<U> as() const {
        return {reinterpret_cast<U*>(mFirst), static_cast<int>(mWidth * sizeof(T) / sizeof(U)),
                mHeight, mStride};
    }

private:
    T* mFirst = nullptr;
    int mWidth = 0;
    int mHeight = 0;
    ptrdiff_t mStride = 0;
};

/// Sets every element.
template <typename T>
void fillRows(Rows<T> rows, std::type_identity_t<T> value) {
    for (int y = 0; y < rows.height(); ++y) {
        std::fill_n(rows.row(y), rows.width(), value);
    }
}

/// Copies `src` into the top left of `dst`, which is at least as large.
template <typename T>
void copyRows(Rows<const std::type_identity_t<T>> src, Rows<T> dst) {
    assert(src.width() <= dst.width() && src.height() <= dst.height());
    for (int y = 0; y < src.height(); ++y) {
        std::copy_n(src.row(y), src.width(), dst.row(y));
    }
}

}  // namespace zarn
