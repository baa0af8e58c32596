/*
 * Carries boxes between image sizes, pads them into tiles, scores merged tiles and trims mask
 * rows, with no state kept between calls. A tile takes its size from growToNet, has the added
 * length split by shareOut on each axis, and is then pushed into the region by place. Lengths stay
 * in 64 bits until they are clamped, because a box may have any int edges.
 */
#include "algo/seg/mtt_plan_geometry.h"

#include <utility>

#include "base/log.h"

namespace zarn::mtt {
namespace {

// The product needs 64 bits. Truncation makes a round trip lossy: from 640 to 256, position 101
// becomes 40, and 40 comes back as 100.
int carryAlong(int position, int fromLength, int toLength) {
    return fromLength == 0 ? 0 : saturate<int>(int64_t{position} * toLength / fromLength);
}

// Holds for a non-negative `a` and a positive `b`.
int64_t divideUp(int64_t a, int64_t b) {
    return (a + b - 1) / b;
}

/// The least width and height that hold these, in the network's proportions and at least its size.
std::pair<int64_t, int64_t> growToNet(int64_t width, int64_t height, VSize net) {
    // Compares the proportions by cross-multiplying, so nothing is rounded; only the side that is
    // too short grows.
    if (width * net.height < height * net.width) {
        width = divideUp(height * net.width, net.height);
    } else {
        height = divideUp(width * net.height, net.width);
    }
    if (width >= net.width && height >= net.height) {
        return {width, height};
    }
    constexpr int64_t kPerMille = 1000;
    // The scale is in thousandths and is rounded up twice, so neither side ends below the
    // network's. The result may exceed it slightly: for a net of 512, a side of 300 gets scale
    // 1707 and becomes 513.
    const int64_t scale =
        std::max(divideUp(kPerMille * net.width, width), divideUp(kPerMille * net.height, height));
    return {divideUp(scale * width, kPerMille), divideUp(scale * height, kPerMille)};
}

struct Padding {
    int64_t before, after;
};

Padding shareOut(int64_t padding, int bias) {
    // An odd pixel goes after the box: 5 without bias is split into 2 and 3.
    const int64_t before = bias > 0 ? 0 : bias < 0 ? padding : padding / 2;
    return {before, padding - before};
}

/// Moves a stretch of one axis to between `least` and `most`, and cuts it if it is longer.
std::pair<int, int> place(int64_t begin, int64_t length, int64_t least, int64_t most) {
    // With limits 0 and 640, a length of 100 from -20 moves to 0..100 and one from 600 to
    // 540..640; a length of 700 is cut to 0..640.
    const int64_t end = std::min(std::max(begin, least) + length, most);
    return {static_cast<int>(std::max(end - length, least)), static_cast<int>(end)};
}

/// The area of a width and a height, which a double holds for any box.
double loggedArea(char name, const VRect& box, int64_t width, int64_t height) {
    const double area = static_cast<double>(width) * static_cast<double>(height);
    ZARN_LOGD("%c_ltrb %-4d %-4d %-4d %-4d wh %-4d %-4d area %d", name, ZARN_LTRB(box),
              saturate<int>(width), saturate<int>(height), saturate<int>(area));
    return area;
}

double loggedArea(char name, const VRect& box) {
    return loggedArea(name, box, wideWidthOf(box), wideHeightOf(box));
}

/// Most of a mask is background, which is passed over in blocks that the compiler vectorises.
constexpr int kBlock = 32;

bool isBackground(const uint8_t* block, int threshold) {
    uint8_t darkest = UINT8_MAX;
    for (int x = 0; x < kBlock; ++x) {
        // There is no early exit, which would hinder vectorising.
        darkest = std::min(darkest, block[x]);
    }
    return darkest >= threshold;
}

}  // namespace

Point carry(Point point, VSize from, VSize to) {
    return {carryAlong(point.x, from.width, to.width), carryAlong(point.y, from.height, to.height)};
}

VRect carry(const VRect& box, VSize from, VSize to) {
    // Both corners are truncated, so a thin box can become empty: from 640 to 256, the edges 100
    // and 102 both become 40.
    const Point first = carry(Point{box.left, box.top}, from, to);
    const Point last = carry(Point{box.right, box.bottom}, from, to);
    return {first.x, first.y, last.x, last.y};
}

VRect fitTile(const VRect& box, VSize net, const VRect& roi, Point bias) {
    // growToNet divides by the sides of the net and of the box, so these cases are only clipped.
    if (net.width < 1 || net.height < 1 || isEmpty(box)) {
        return intersection(box, roi);
    }
    const auto [width, height] = growToNet(wideWidthOf(box), wideHeightOf(box), net);
    const Padding x = shareOut(width - wideWidthOf(box), bias.x);
    const Padding y = shareOut(height - wideHeightOf(box), bias.y);
    ZARN_LOGD("box_ltrb %-4d %-4d %-4d %-4d add_ltrb %-4d %-4d %-4d %-4d", ZARN_LTRB(box),
              saturate<int>(x.before), saturate<int>(y.before), saturate<int>(x.after),
              saturate<int>(y.after));

    const auto [left, right] = place(box.left - x.before, width, roi.left, roi.right);
    const auto [top, bottom] = place(box.top - y.before, height, roi.top, roi.bottom);
    return {left, top, right, bottom};
}

float mergeScore(const VRect& a, const VRect& b, const VRect& merged, VSize net) {
    const VRect shared = intersection(a, b);
    const double areaA = loggedArea('a', a);
    const double areaB = loggedArea('b', b);
    // Clamped, because two negative sides would multiply to a positive area.
    const double areaShared = loggedArea('i', shared, std::max<int64_t>(wideWidthOf(shared), 0),
                                         std::max<int64_t>(wideHeightOf(shared), 0));
    const auto areaMerged = static_cast<float>(loggedArea('m', merged));
    const auto areaNet = static_cast<float>(int64_t{net.width} * net.height);
    // Two 512x512 tiles that overlap by half, merged into 768x768 for a 512x512 net, score 0.444 *
    // 0.667 = 0.296.
    return areaNet / areaMerged * static_cast<float>(areaA + areaB - areaShared) / areaMerged;
}

Run trimToSubject(const uint8_t* row, Run run, int threshold) {
    auto [begin, end] = run;
    // Blocks are read only while a full one is left in the run. The pixel loops below finish the
    // rest, and a run without subject ends with begin equal to end.
    while (end - begin >= kBlock && isBackground(row + begin, threshold)) {
        begin += kBlock;
    }
    while (end - begin >= kBlock && isBackground(row + end - kBlock, threshold)) {
        end -= kBlock;
    }
    while (begin < end && row[begin] >= threshold) {
        ++begin;
    }
    while (begin < end && row[end - 1] >= threshold) {
        --end;
    }
    return {begin, end};
}

}  // namespace zarn::mtt
