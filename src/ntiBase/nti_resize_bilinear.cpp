/*
 * Doubles a chroma plane or reduces a plane to a quarter, writing only the destination rows of the
 * band.
 */
#include "ntiBase/nti_resize_bilinear.h"

#include "ntiBase/nti_resize_exact.h"

namespace zarn {

void UpScale2UV_NEON_POS(Rows<const uint8_t> src, Rows<uint8_t> dst, RowBand band) {
    const auto directForm = [](uint8_t nearest, uint8_t beside, uint8_t farther, uint8_t diagonal) {
        return static_cast<uint8_t>((9 * nearest + 3 * (beside + farther) + diagonal + 8) >> 4);
    };
    for (int y = band.start; y < band.end; ++y) {
        // The nearer and the farther source row coincide here, yet the forms still differ: a
        // nearest 0 beside a 1 gives 1 by the cascade and 0 by the direct form.
        if (y == 0 || y == dst.height() - 1) {
            doubleRow<kChromaChannels>(src, dst, y, CascadeForm<uint8_t>{});
        } else {
            doubleRow<kChromaChannels>(src, dst, y, directForm);
        }
    }
}

void halveTwice(Rows<const uint8_t> src, Rows<uint8_t> dst, int channels, RowBand band) {
    const auto meanAt = [=](int y, int i) {
        return (src[y][i] + src[y][i + channels] + src[y + 1][i] + src[y + 1][i + channels] + 2) /
               4;
    };
    for (int y = band.start; y < band.end; ++y) {
        for (int i = 0; i < dst.width(); ++i) {
            const int left = i / channels * 4 * channels + i % channels;
            const int right = left + 2 * channels;
            // Rounding twice shows in the result: 2 x 2 sums of 2, 2, 2 and 0 give means of 1, 1,
            // 1 and 0 and then 1, where one rounded mean of all sixteen samples would be 0.
            const int sum = meanAt(4 * y, left) + meanAt(4 * y, right) + meanAt(4 * y + 2, left) +
                            meanAt(4 * y + 2, right);
            dst[y][i] = static_cast<uint8_t>((sum + 2) / 4);
        }
    }
}

}  // namespace zarn
