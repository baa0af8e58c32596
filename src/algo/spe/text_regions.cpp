/*
 * Thresholds a probability map into one byte per pixel and collects touching text pixels into
 * regions made of horizontal runs. TextFlags::create has to succeed first, since the other methods
 * read the padded block it sets up. Taking a region overwrites its flags, so each text pixel is
 * taken at most once and a second takeRegions call goes on with what is left. The row ends of a
 * finished region are the input for the convex hull.
 */
#include "algo/spe/text_regions.h"

#include <climits>
#include <cstring>
#include <new>

#include "algo/base/pixel_loops.h"
#include "base/check.h"

namespace zarn {
namespace {

constexpr MapPoint gNeighbourDirs[] = {{1, 0},  {1, 1},   {0, 1},  {-1, 1},
                                       {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

/// One or two pixels, or three that do not all touch each other.
bool isSpeck(const TextRegion& region) {
    int pixelNum = 0;
    for (const TextRun& run : region) {
        pixelNum += run.last - run.first + 1;
    }
    if (pixelNum != 3) {
        return pixelNum < 3;
    }
    const auto within = [](const TextRun& a, const TextRun& b) {
        return a.first >= b.first && a.last <= b.last;
    };
    // Three pixels pass only as two runs, one within the columns of the other: columns 3 to 4
    // above column 4 pass, columns 3 to 4 above column 5 are a speck, as is a straight line of
    // three.
    return region.size() != 2 || !(within(region[0], region[1]) || within(region[1], region[0]));
}

}  // namespace

int TextFlags::create(Rows<const float> map, float threshold) {
    const int width = map.width(), height = map.height();
    // The trailing parentheses zero the block, and 0 is kBackground, so the frame around the map
    // needs no further writing.
    mBlock.reset(new (std::nothrow) uint8_t[static_cast<size_t>(width + 2) * (height + 2)]());
    ZARN_REQUIRE(mBlock, HBXResultNoMemory, "malloc failed!");

    // One byte between the rows is the right neighbour of one and the left neighbour of the next.
    const int stride = width + 1;
    // For a map 4 wide the stride is 5: row 0 takes bytes 6 to 9, byte 10 separates, and row 1
    // starts at 11.
    mRows = {mBlock.get() + stride + 1, width, height, stride};
    // A value equal to the threshold, or NaN, becomes background.
    transformRows(map, mRows, [=](float p) { return p > threshold ? kText : kBackground; });
    return HBXResultSuccess;
}

/// Takes the whole run that holds a text pixel.
TextRun TextFlags::takeRun(int x, int y) {
    uint8_t* const row = mRows.row(y);
    TextRun run{y, x, x};
    // No bounds test is needed, as the background beside each row ends both loops.
    while (row[run.first - 1] == kText) {
        --run.first;
    }
    while (row[run.last + 1] == kText) {
        ++run.last;
    }
    std::fill(row + run.first, row + run.last + 1, kVisited);
    return run;
}

void TextFlags::takeRegion(int x, int y, TextRegion& region) {
    region.assign(1, takeRun(x, y));
    for (size_t next = 0; next < region.size(); ++next) {
        // A copy, because push_back may move the runs in memory. The region serves as its own
        // queue: runs appended below are visited by the outer loop later.
        const TextRun run = region[next];
        for (const int rowY : {run.y - 1, run.y + 1}) {
            const uint8_t* const row = mRows.row(rowY);
            // One column further on each side, to catch runs that touch by a corner only.
            for (int column = run.first - 1; column <= run.last + 1; ++column) {
                if (row[column] == kText) {
                    region.push_back(takeRun(column, rowY));
                    // The run may reach beyond this window; going on from its end avoids testing
                    // its pixels again.
                    column = region.back().last;
                }
            }
        }
    }
}

std::vector<TextRegion> TextFlags::takeRegions(int limit) {
    std::vector<TextRegion> regions;
    TextRegion region;
    for (int y = 0; y < mRows.height(); ++y) {
        const uint8_t* const row = mRows.row(y);
        int x = 0;
        // The pixel at x was just marked as visited, so searching from x again finds the next
        // seed. Scanning in reading order puts a region's first run in its top row, on which
        // rowEndsOf relies.
        while (const void* seed = std::memchr(row + x, kText, mRows.width() - x)) {
            x = static_cast<int>(static_cast<const uint8_t*>(seed) - row);
            takeRegion(x, y, region);
            if (!isSpeck(region)) {
                regions.push_back(region);
            }
            if (std::ssize(regions) >= limit) {
                return regions;
            }
        }
    }
    return regions;
}

bool TextFlags::isOnBorder(MapPoint pixel) const {
    return std::ranges::any_of(gNeighbourDirs, [&](MapPoint step) {
        // Visited pixels count as text here, so the answer is the same before and after a region
        // is taken.
        return mRows.row(pixel.y + step.y)[pixel.x + step.x] == kBackground;
    });
}

std::vector<MapPoint> rowEndsOf(const TextRegion& region) {
    const int top = region.front().y;
    // The bottom has to be searched for, since runs are stored in the order they were reached.
    const int bottom = std::ranges::max(region, {}, &TextRun::y).y;
    std::vector<MapPoint> ends;
    for (int y = top; y <= bottom; ++y) {
        // Starting values for min and max. Every row in between holds a run because the region is
        // connected, so no INT_MAX remains. A row of one pixel yields the same point twice.
        ends.insert(ends.end(), {{INT_MAX, y}, {0, y}});
    }
    for (const TextRun& run : region) {
        MapPoint* const pair = &ends[2 * (run.y - top)];
        pair[0].x = std::min(pair[0].x, run.first);
        pair[1].x = std::max(pair[1].x, run.last);
    }
    return ends;
}

}  // namespace zarn
