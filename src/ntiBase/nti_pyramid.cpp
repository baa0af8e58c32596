#include "ntiBase/nti_pyramid.h"

#include <array>
#include <cstdlib>

#include "base/dispatch.h"

namespace zarn {
namespace {

using FiveRows = std::array<const uint8_t*, 5>;

/// Two passes of these weights sum to 256, so all sums of bytes fit 16 bits.
uint16_t binomial(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t e) {
    return a + e + 4 * (b + d) + 6 * c;
}

void ntiPyrDownRow_u8c1(FiveRows rows, uint8_t* out, int width) {
    constexpr int kRun = 512;  // outputs at a time, which keeps the column sums on the stack
    uint16_t sums[2 * kRun + 4];
    const auto columnSum = [rows](int x) {
        return binomial(rows[0][x], rows[1][x], rows[2][x], rows[3][x], rows[4][x]);
    };

    for (int first = 0; first < width; first += kRun) {
        const int count = std::min(kRun, width - first);
        const int left = 2 * first;
        const int right = left + 2 * count;

        // sums[2 + i] belongs to the source column left + i.
        for (int i = 0; i < 2 * count; ++i) {
            sums[2 + i] = columnSum(left + i);
        }
        sums[0] = columnSum(std::abs(left - 2));
        sums[1] = columnSum(std::abs(left - 1));
        sums[2 + 2 * count] = columnSum(right < 2 * width ? right : right - 2);

        for (int i = 0; i < count; ++i) {
            const uint16_t* s = sums + 2 * i;
            const uint16_t rounded = binomial(s[0], s[1], s[2], s[3], s[4]) + 128;
            out[first + i] = rounded >> 8;
        }
    }
}

}  // namespace

void ntiPyrDownRows(Rows<const uint8_t> src, Rows<uint8_t> dst, int startRow, int endRow) {
    vectorised([=] {
        for (int y = startRow; y < std::min(endRow, dst.height()); ++y) {
            const int lowest = y + 1 < dst.height() ? 2 * y + 2 : 2 * y;
            ntiPyrDownRow_u8c1({src.row(std::abs(2 * y - 2)), src.row(std::abs(2 * y - 1)),
                                src.row(2 * y), src.row(2 * y + 1), src.row(lowest)},
                               dst.row(y), dst.width());
        }
    });
}

}  // namespace zarn
