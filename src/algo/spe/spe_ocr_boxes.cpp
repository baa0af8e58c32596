// SpeOcr::calcRotatedBox: from the probability map to boxes in the source.

#include "algo/base/dump.h"
#include "algo/spe/spe_ocr.h"
#include "algo/spe/text_regions.h"
#include "base/numeric.h"

namespace zarn {
namespace {

/// Boxes are not rated; each gets this score.
constexpr float kBoxScore = 0.9f;

/// The stages of one region's box, in pixels of the map.
struct TextBox {
    // The outline in the order of convexHull, kept past boxAround just to be drawn in the debug
    // picture.
    std::vector<MapPoint> hull;
    std::array<MapPoint, 6> feat;  ///< the points that fix the rectangle's sides
    PixelCorners rounded;
    PixelCorners expanded;
};

void logCorners(const char* name, int index, const PixelCorners& p) {
    ZARN_LOGD("%s[%-2d] %-3d %-3d  %-3d %-3d  %-3d %-3d  %-3d %-3d", name, index, p[0].x, p[0].y,
              p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y);
}

void logBox(int index, const TextBox& box) {
    logCorners("bbox", index, box.rounded);
    logCorners("ebox", index, box.expanded);
    const auto& p = box.feat;
    ZARN_LOGD("feat[%-2d] %-3d %-3d  %-3d %-3d  %-3d %-3d  %-3d %-3d  %-3d %-3d  %-3d %-3d", index,
              p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y, p[4].x, p[4].y,
              p[5].x, p[5].y);
}

std::optional<TextBox> boxAround(const TextRegion& region, float unclipRatio) {
    // Comes to 5, the points that RectSupport stores. The sixth entry of `feat` is computed by
    // besideTop().
    constexpr int kSupportPointNum = sizeof(RectSupport) / sizeof(MapPoint);
    std::vector<MapPoint> hull = convexHull(rowEndsOf(region));
    ZARN_LOGD("hull SIZE %d", static_cast<int>(hull.size()));
    const std::optional<RectSupport> rect = minAreaRect(hull);
    ZARN_LOGD("feat size %d", kSupportPointNum);
    // A region whose hull has no area, such as a straight line of pixels, has no rectangle, and
    // the caller skips it.
    if (!rect) {
        return {};
    }
    const Corners corners = cornersOf(*rect);
    // The rectangle holds copies of its hull points, not pointers, so it can still be read after
    // the first initializer has moved the hull away.
    return TextBox{std::move(hull),
                   {rect->a, rect->b, rect->left, rect->right, rect->top, rect->besideTop()},
                   roundCorners(corners),
                   expandCorners(corners, unclipRatio)};
}

// With the fixed score, a boxThresh above 0.9 rejects every box and a lower one rejects none,
// which leaves the decision to the length test. That measures from the top corner to the next in
// the round, the height of an upright box. A side of exactly minSize fails.
bool isAccepted(const TextBox& box, const OcrPost& settings) {
    const bool scoresTooLow = settings.boxThresh > kBoxScore;
    return !scoresTooLow &&
           distance(box.rounded[0], box.rounded[1]) > static_cast<float>(settings.minSize);
}

VRect boundsInSource(const PixelCorners& corners, VSize map, VSize source) {
    // The product is formed in 64 bits and divided last, which keeps the precision: x = 101 in a
    // map 320 wide becomes 101 * 1280 / 320 = 404 in a source 1280 wide.
    const auto scale = [](int64_t position, int from, int to) {
        return saturate<int>(position * to / from);
    };
    // A turned box becomes upright here, since its outermost corners set the four sides.
    const auto [left, right] = std::ranges::minmax(corners, {}, &MapPoint::x);
    const auto [top, bottom] = std::ranges::minmax(corners, {}, &MapPoint::y);
    return clip(
        {scale(left.x, map.width, source.width), scale(top.y, map.height, source.height),
         scale(right.x, map.width, source.width), scale(bottom.y, map.height, source.height)},
        source);
}

// ---- The debug picture -------------------------------------------------------------------------

enum Shade : uint8_t { kBorder = 16, kHull = 32, kFeat = 64, kExpanded = 128, kRounded = 255 };

// Expanded corners may lie beyond the map, so points outside the picture are skipped.
void mark(Rows<uint8_t> picture, std::span<const MapPoint> points, Shade shade) {
    for (const auto [x, y] : points) {
        if (x >= 0 && x < picture.width() && y >= 0 && y < picture.height()) {
            picture[y][x] = shade;
        }
    }
}

void markBorder(Rows<uint8_t> picture, const TextFlags& flags, const TextRegion& region) {
    for (const TextRun& run : region) {
        for (int x = run.first; x <= run.last; ++x) {
            // Asks the flags, not the picture, so that shades already drawn cannot change the
            // answer.
            if (flags.isOnBorder({x, run.y})) {
                picture[run.y][x] = kBorder;
            }
        }
    }
}

int dumpStages(const TextFlags& flags, std::span<const TextRegion> regions,
               std::span<const TextBox> boxes) {
    Image image;
    ZARN_RETURN_IF_ERROR(image.create(grayImage(flags.rows()).size(), kVIFormatGray));
    const Rows<uint8_t> picture = rowsOf(image);
    // The drawing goes onto a copy because markBorder needs the flags unchanged. By now the pixels
    // of taken regions hold kVisited; text that the candidate limit left over still holds kText.
    copyRows(flags.rows(), picture);
    ZARN_DUMP("flg", image);

    for (const TextRegion& region : regions) {
        markBorder(picture, flags, region);
    }
    // Where points coincide the later mark stays, so the order of these calls decides which shade
    // is seen.
    for (const TextBox& box : boxes) {
        mark(picture, box.rounded, kRounded);
        mark(picture, box.expanded, kExpanded);
        mark(picture, box.feat, kFeat);
        mark(picture, box.hull, kHull);
    }
    ZARN_DUMP("tmp", image);
    return HBXResultSuccess;
}

}  // namespace

int SpeOcr::calcRotatedBox(OcrResult& result, const OcrPost& settings, const VImage& map,
                           const VSize& source, int maxNum) {
    assert(result.boxNum == 0 && maxNum <= OcrResult::kCapacity);
    TextFlags flags;
    ZARN_RETURN_IF_ERROR(flags.create(rowsOf<float>(map), settings.segThresh));
    // Has to come before takeRegions, which overwrites the text flags of the regions it takes.
    ZARN_DUMP("speOcrOutput_flgImg", grayImage(flags.rows()));

    const std::vector<TextRegion> regions = flags.takeRegions(settings.maxCandidates);
    if (regions.empty()) {
        return HBXResultSuccess;
    }

    std::vector<TextBox> boxes;
    // Two limits apply: maxCandidates bounds the regions looked at, maxNum the boxes accepted. A
    // rejected region uses up the first only.
    for (size_t i = 0; i < regions.size() && result.boxNum < maxNum; ++i) {
        std::optional<TextBox> box = boxAround(regions[i], settings.unclipRatio);
        if (!box) {
            continue;
        }
        // Logged before the test, so a rejected box shares its index with the one after it.
        logBox(result.boxNum, *box);
        if (isAccepted(*box, settings)) {
            result.boxes[result.boxNum] = boundsInSource(box->expanded, map.size(), source);
            result.scores[result.boxNum++] = kBoxScore;
            boxes.push_back(std::move(*box));
        }
    }
    // The result is already filled here, yet a failure in dumpStages still becomes the return
    // value of the call.
    return extraDumpsOn() ? dumpStages(flags, regions, boxes) : HBXResultSuccess;
}

}  // namespace zarn
