#pragma once

#include <cstdint>

#include "zarn/zarn.h"

struct VSize {
    int32_t width = 0;
    int32_t height = 0;

    bool operator==(const VSize&) const = default;
};

/// A view of one to four pixel planes; it owns nothing. Row y of plane i starts y * stride[i] bytes
/// after data[i]. An absent plane has a null pointer and stride 0.
struct VImage {
    int32_t format = 0;  ///< a VIFormat
    int32_t width = 0;
    int32_t height = 0;
    uint8_t* data[4] = {};
    int32_t stride[4] = {};

    /// The view of a public image record, of which only planes 0 and 1 count.
    static VImage fromApiImage(const VImageF& image) {
        return {image.format,
                image.width,
                image.height,
                {static_cast<uint8_t*>(image.data[0]), static_cast<uint8_t*>(image.data[1])},
                {image.stride[0], image.stride[1]}};
    }

    VSize size() const { return {width, height}; }
};
