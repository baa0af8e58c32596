/*
 * Picks well-spread corners from an image of responses, in steps that feed each other. The
 * statistics give the threshold for collecting local maxima, thinning cuts these to a number worth
 * sorting, and the sort yields an order of indices from which points are taken greedily, strongest
 * first. The order refers to places in the corner list, so the list must not change between
 * sorting and picking. Nothing is kept between calls.
 */
#include "algo/mov/hdr_get_good_feature.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <vector>

#include "algo/mov/block.h"
#include "algo/mov/count_pixels.h"
#include "base/check.h"
#include "base/numeric.h"
#include "image/view.h"

namespace zarn {
namespace {

constexpr int kMaxThinningRounds = 300;
/// Each round of thinning goes this fraction of the way to the largest response.
constexpr uint32_t kThinningSteps = 32;

/// Sets isPeak[x] to 1 or 0 for the inner pixels of an inner row.
void markPeaks(Rows<const uint16_t> eig, int y, uint16_t threshold, uint8_t* isPeak) {
    vectorised([=, above = eig.row(y - 1), middle = eig.row(y), below = eig.row(y + 1),
                last = eig.width() - 1] {
        const auto largest = [](uint16_t a, uint16_t b, uint16_t c) -> uint16_t {
            return std::max(std::max(a, b), c);
        };
        const auto column = [=](int x) { return largest(above[x], middle[x], below[x]); };
        ZARN_INDEPENDENT_STEPS
        for (int x = 1; x < last; ++x) {
            // The largest of the 3 x 3 pixels and the threshold, the pixel itself included, so
            // only a pixel that nothing exceeds equals it. A response of 50 among neighbours up to
            // 40 is a peak at threshold 30 but not at 60. Equal neighbours on a plateau are all
            // marked.
            const uint16_t bar =
                largest(column(x - 1), column(x + 1), std::max(column(x), threshold));
            isPeak[x] = middle[x] == bar;
        }
    });
}

/// Calls `visit` with the index of each 1 among the flags, whose number is a multiple of 8.
template <typename Visit>
void forEachMark(std::span<const uint8_t> flags, Visit visit) {
    // In this byte order the lowest byte of the word is the first flag, so counting zeros from the
    // bottom finds marks from left to right. A 1 in the third flag is bit 16, and 16 / 8 = 2.
    static_assert(std::endian::native == std::endian::little);
    for (size_t start = 0; start < flags.size(); start += sizeof(uint64_t)) {
        uint64_t marks = 0;
        std::memcpy(&marks, &flags[start], sizeof marks);
        // Clears the lowest set bit. As a flag is 0 or 1, that removes exactly one mark, and eight
        // empty flags cost a single test.
        for (; marks != 0; marks &= marks - 1) {
            visit(start + std::countr_zero(marks) / 8);
        }
    }
}

/// Points sorted into square cells as wide as the minimum distance, so that only the nine cells
/// around a new point can hold one that is too near.
class SpacingGrid {
public:
    /// False when there is no memory.
    bool create(VSize size, int minDistance) {
        mDistance = minDistance;
        // One more column for the remainder of the division and two for the border. A width of 100
        // at distance 30 gives 6 columns; x = 99 falls into column 4, and column 5 stays empty.
        mColumns = size.width / minDistance + 1 + 2 * kBorder;
        if (!mCells.create(mColumns * (size.height / minDistance + 1 + 2 * kBorder))) {
            return false;
        }
        // `add` writes at the count of a cell, so the counts must start at 0.
        std::ranges::fill(mCells.items(), Cell{});
        return true;
    }

    bool hasRoomFor(CORNER corner) const {
        const auto isTooNear = [&](CORNER other) {
            const int dx = corner.x - other.x;
            const int dy = corner.y - other.y;
            // A corner at exactly the minimum distance is allowed: with 5, an offset of (3, 4)
            // gives 25 < 25, which is false.
            return dx * dx + dy * dy < mDistance * mDistance;
        };
        const Cell* home = &cellOf(corner);
        for (const Cell* row : {home, home - mColumns, home + mColumns}) {
            for (const Cell* cell : {row, row - 1, row + 1}) {
                if (std::any_of(cell->corners, cell->corners + cell->count, isTooNear)) {
                    return false;
                }
            }
        }
        return true;
    }

    // Only for a corner that `hasRoomFor` has just accepted. That check is what limits a cell to
    // four corners; nothing here tests for a full one.
    void add(CORNER corner) {
        Cell& cell = cellOf(corner);
        cell.corners[cell.count++] = corner;
    }

private:
    static constexpr int kBorder = 1;  ///< of empty cells, so that every cell has eight neighbours

    struct Cell {
        uint16_t count;
        CORNER corners[4];  ///< two in one quarter of a cell would be too near
    };

    Cell& cellOf(CORNER corner) const {
        const int row = corner.y / mDistance + kBorder;
        return mCells.items()[row * mColumns + corner.x / mDistance + kBorder];
    }

    int mDistance = 1;
    int mColumns = 0;
    Block<Cell> mCells;
};

}  // namespace

EigStats calcEig(const VImage& eig, float quality) {
    const Rows<const uint16_t> responses = rowsOf<uint16_t>(eig);
    const auto [largest, sum] = vectorised([=] {
        uint16_t most = 0;
        uint32_t total = 0;
        for (int y = 0; y < responses.height(); ++y) {
            for (const uint16_t response : responses[y]) {
                most = std::max(most, response);
                total += response;
            }
        }
        return std::pair{most, total};
    });
    // Saturates, as a quality above 1 could exceed 16 bits. A largest response of 4000 at quality
    // 0.25 gives 1000.
    const auto threshold = saturate<uint16_t>(largest * quality);
    return {.maxEig = largest,
            .threshold = threshold,
            .avgEig = static_cast<int32_t>(sum / std::max(eig.width * eig.height, 1)),
            .eigNum = countInRange(responses, threshold, UINT16_MAX)};
}

int collectCorners(const VImage& eig, int threshold, std::span<CORNER> corners) {
    const Rows<const uint16_t> responses = rowsOf<uint16_t>(eig);
    // Rounded up because `forEachMark` reads eight flags at a time. The padding and the two edge
    // columns are never written and keep their initial 0.
    std::vector<uint8_t> isPeak(roundUp(eig.width, 8));
    int count = 0;
    // Only inner rows, as `markPeaks` reads the rows above and below. Room for a full row is
    // checked beforehand, so the writes need no test: with 1000 places and a width of 640,
    // collecting stops once 361 are taken.
    for (int y = 1; y < eig.height - 1 && count + eig.width <= std::ssize(corners); ++y) {
        // A threshold of at least 1 keeps flat areas, where all responses are 0, from equalling
        // their own maximum.
        markPeaks(responses, y, saturate<uint16_t>(std::max(threshold, 1)), isPeak.data());
        forEachMark(isPeak, [&](uint16_t x) {
            corners[count++] = {x, static_cast<uint16_t>(y), responses[y][x]};
        });
    }
    return count;
}

int limitCornerNum(std::span<CORNER> corners, int limit, const EigStats& stats) {
    int count = static_cast<int>(corners.size());
    // With at least twice as many corners as wanted, thinning starts from the average response
    // instead. For a limit of 100, that is from 200 corners on.
    uint32_t threshold = count / 2 >= limit ? stats.avgEig : stats.threshold;
    for (int round = 0; round < kMaxThinningRounds && count > limit; ++round) {
        // From 200 towards a maximum of 1000 the first step is 800 / 32 = 25. The minimum of 1
        // keeps the threshold rising when the remaining distance is below 32.
        threshold += std::max((stats.maxEig - threshold) / kThinningSteps, 1u);
        int kept = 0;
        for (const CORNER corner : corners.first(count)) {
            corners[kept] = corner;  // no branch: which corners stay cannot be foreseen
            kept += corner.eig > threshold;
        }
        count = kept;
    }
    // If the rounds run out with too many corners left, none are reported, so the result never
    // exceeds the limit.
    return count <= limit ? count : 0;
}

int countSortBigHead(std::span<const CORNER> corners, std::span<uint32_t> order) {
    // The minimum and maximum below need at least one element.
    if (corners.empty()) {
        return HBXResultSuccess;
    }
    const auto [weakest, strongest] = std::ranges::minmax(corners, {}, &CORNER::eig);
    Block<uint32_t> block;
    ZARN_REQUIRE(block.create(strongest.eig - weakest.eig + 1), HBXResultNoMemory,
                 "malloc failed!");

    const std::span<uint32_t> totals = block.items();
    std::ranges::fill(totals, 0);
    for (const CORNER& corner : corners) {
        ++totals[corner.eig - weakest.eig];
    }
    // Each total becomes the number of corners up to that response, which counts places from the
    // end of the order. Responses 5, 7, 5 give totals 2, 2, 3; walking backwards and counting down
    // then fills the order with 1, 2, 0.
    std::partial_sum(totals.begin(), totals.end(), totals.begin());
    for (size_t i = corners.size(); i-- > 0;) {
        order[corners.size() - totals[corners[i].eig - weakest.eig]--] = i;
    }
    return HBXResultSuccess;
}

int getCornerByMinDistance(std::span<VPointF> points, std::span<const CORNER> corners,
                           std::span<const uint32_t> order, int minDistance, VSize size) {
    // Different pixels are at least 1 apart, so lesser distances need no grid.
    const bool isSpaced = minDistance > 1;
    SpacingGrid grid;
    // Without memory the result is 0 points, which a caller can't tell from an image without
    // corners.
    ZARN_REQUIRE(!isSpaced || grid.create(size, minDistance), 0, "malloc failed!");

    size_t count = 0;
    // Greedy: a corner once taken is never given up, so a strong one shuts out weaker ones nearby,
    // and `order` must be sorted beforehand.
    for (size_t rank = 0; rank < order.size() && count < points.size(); ++rank) {
        const CORNER corner = corners[order[rank]];
        if (isSpaced) {
            if (!grid.hasRoomFor(corner)) {
                continue;
            }
            grid.add(corner);
        }
        points[count++] = {static_cast<float>(corner.x), static_cast<float>(corner.y)};
    }
    return static_cast<int>(count);
}

}  // namespace zarn
