#pragma once

#include <utility>

#include "base/check.h"
#include "image/qel_image_ops.h"
#include "image/view.h"

namespace zarn {

/// An image that frees itself. It goes wherever a view is expected:
///
///     Image small;
///     ZARN_RETURN_IF_ERROR(small.create({320, 240}, kVIFormatR8G8B8));
///     ZARN_RETURN_IF_ERROR(ImgOps::convert(small, frame, rotation));
class Image {
public:
    Image() = default;
    Image(Image&& other) noexcept { *this = std::move(other); }
    ~Image() { release(); }

    Image& operator=(Image&& other) noexcept {
        std::swap(mBuf, other.mBuf);
        std::swap(mView, other.mView);
        return *this;
    }

    /// Makes room for pixels, which are not cleared. An image that already has this size and format
    /// keeps its block, so a member serves as scratch space from call to call. Returns 0 or 5.
    [[nodiscard]] int create(VSize size, int format, qel::MemAlloctor* allocator = nullptr) {
        if (empty() || mView.size() != size || mView.format != format) {
            release();
            createImage(&mBuf, allocator, size.width, size.height, format);
            ZARN_REQUIRE(mBuf.data[0], HBXResultNoMemory, "createImage failed!");
            mView = toVImage(mBuf);
        }
        return HBXResultSuccess;
    }

    void release() {
        releaseImage(&mBuf);
        mView = {};
    }

    bool empty() const { return mView.data[0] == nullptr; }
    VSize size() const { return mView.size(); }
    const VImage& view() const { return mView; }
    operator const VImage&() const { return mView; }

private:
    VImageBuf mBuf;
    VImage mView;
};

}  // namespace zarn
