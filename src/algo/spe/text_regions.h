#pragma once

// The connected regions of a text-probability map. All work is linear in the map's size.

#include <memory>
#include <vector>

#include "algo/spe/text_geometry.h"
#include "base/rows.h"

namespace zarn {

/// The pixels of row y from `first` to `last`, both included.
struct TextRun {
    int y, first, last;
};

/// Text pixels that hang together by sides or corners. The first run lies in the top row.
using TextRegion = std::vector<TextRun>;

/// Which pixels of a map are text, and which of those a region has taken.
class TextFlags {
public:
    enum Flag : uint8_t { kBackground = 0, kVisited = 8, kText = 255 };

    /// Flags the values above `threshold` as text. Returns 0 or 5.
    int create(Rows<const float> map, float threshold);

    Rows<uint8_t> rows() const { return mRows; }

    /// The first `limit` regions in reading order. Specks are left out.
    std::vector<TextRegion> takeRegions(int limit);

    /// Whether a pixel of the map has background, or the map's edge, beside it.
    bool isOnBorder(MapPoint pixel) const;

private:
    TextRun takeRun(int x, int y);
    void takeRegion(int x, int y, TextRegion& region);

    std::unique_ptr<uint8_t[]> mBlock;  ///< with background all round, so every neighbour exists
    Rows<uint8_t> mRows;
};

/// The first and the last pixel of each row, in reading order. They have the region's convex hull.
std::vector<MapPoint> rowEndsOf(const TextRegion& region);

}  // namespace zarn
