/*
 * Draws source pixels into network inputs, in three ways. letterbox fits the whole picture between
 * grey bands, cropForVerify cuts out an enlarged object and keeps grey where the source ends, and
 * cropFace cuts at the source's edge and stretches what is left. Each works out its rectangles
 * first, and the two crops refuse an empty one before they touch the input. The actual scaling and
 * turning is done by ImgOps::convert.
 */
#include "algo/mod/mod_input.h"

#include "algo/base/dump.h"
#include "algo/base/img_ops.h"
#include "algo/base/net_input.h"
#include "algo/mod/mod_objects.h"
#include "base/numeric.h"

namespace zarn {
namespace {

/// A crop is this much larger than its object.
constexpr double kMargin = 1.25;

// Two pixels of NV12 and NV21 share their colour, so edges and sizes are even.

template <std::integral T>
T evenUp(T value) {
    // The lowest bit is 1 for negative odd numbers too, so this rounds towards plus infinity on
    // both sides of zero: 3 becomes 4 and -3 becomes -2.
    return value + (value & 1);
}

template <std::integral T>
T evenDown(T value) {
    return value - (value & 1);
}

VRect rectAt(int x, int y, VSize size) {
    return {x, y, x + size.width, y + size.height};
}

/// Converts `src` into a region of the canvas, and makes the rest grey.
int convertOnGrey(const VImage& canvas, const VRect& region, const VImage& src, int rotation) {
    // The grey has to come first, since the picture is then drawn over it.
    fillRows(rowsOf(canvas), kLetterboxGrey);
    return ImgOps::convert(crop(canvas, region), src, rotation);
}

// Scales both sides by the same factor, so that the longer one fills the net. A source of 1920 x
// 1080 in a net of 320 x 320 becomes 320 x 180 and lies at y = (320 - 180) / 2 = 70. The longer
// side is the divisor, so the source must not be empty.
VRect letterboxRegion(VSize net, VSize source, int rotation) {
    const int64_t longSide = std::max(source.width, source.height);
    const auto scaled = [=](int64_t side, int netSide) {
        // Rounding up could pass the end of a net with an odd side, hence the limit.
        return std::min(evenUp(static_cast<int>(side * netSide / longSide)), netSide);
    };
    const VSize size =
        turned({scaled(source.width, net.width), scaled(source.height, net.height)}, rotation);
    return size.width > size.height ? rectAt(0, (net.height - size.height) / 2, size)
                                    : rectAt((net.width - size.width) / 2, 0, size);
}

// ---- The verifiers' crop, axis by axis. A detector's box may span the whole range of an int. ----

struct Interval {
    int64_t start, end;

    int64_t length() const { return end - start; }

    Interval aroundCentre(int64_t half) const {
        const int64_t centre = (start + end) / 2;
        // The two ends differ by 2 * half and so are both odd or both even. Rounding moves them
        // together and keeps the length.
        return {evenUp(centre - half), evenUp(centre + half)};
    }
};

/// The crop's columns and rows: a square, but for a body its own shape up to an aspect of 2.
std::pair<Interval, Interval> extendedBox(const VRect& box, int type) {
    const Interval x{box.left, box.right};
    const Interval y{box.top, box.bottom};
    if (type != kZARNObjBody) {
        // The box includes both its ends, hence the 1. Columns 100 to 199 and rows 50 to 109 give
        // a side of 100 and a half of 62, so the crop has columns 88 to 212 and rows 18 to 142.
        const int64_t side = std::max(x.length(), y.length()) + 1;
        const int64_t half = static_cast<int64_t>(side * kMargin) / 2;
        return {x.aroundCentre(half), y.aroundCentre(half)};
    }
    const auto extend = [](Interval along, Interval across) {
        // Cuts an overlong side at its far end, so a tall body keeps its top. At 100 wide and 300
        // high, the height counts as 200, and the margin makes the crop 124 x 250. Both calls get
        // the uncut intervals, so their order does not matter.
        along.end = std::min(along.end, along.start + 2 * across.length());
        return along.aroundCentre(static_cast<int64_t>(along.length() * kMargin * 0.5));
    };
    return {extend(x, y), extend(y, x)};
}

/// The part of a crop that the source holds, and its place in the input.
struct VisiblePart {
    int srcStart = 0, srcLength = 0;
    int netStart = 0, netLength = 0;
};

VisiblePart visiblePart(Interval extended, int srcSide, int netSide) {
    const int64_t start = std::max<int64_t>(extended.start, 0);
    const int64_t visible = std::min<int64_t>(extended.end, srcSide) - start;
    // Also catches an interval of length 0, which would be a divisor below.
    if (visible <= 0) {
        return {};
    }
    const auto length = static_cast<float>(extended.length());
    const float share = static_cast<float>(visible) / length;
    // Suppose the crop runs from -24 to 226, the source has 200 pixels and the net 128. Then 200
    // of 250 are visible, a share of 0.8, which gives 102 net pixels starting at 24 * 128 / 250 =
    // 12.
    const int netLength = evenDown(static_cast<int>(share * netSide));
    const auto netStart = static_cast<int>((start - extended.start) * netSide / extended.length());
    return {.srcStart = static_cast<int>(start),
            .srcLength = evenDown(saturate<int>(static_cast<float>(netLength) / netSide * length)),
            .netStart = std::min(evenUp(netStart), netSide - netLength),
            .netLength = netLength};
}

}  // namespace

int letterbox(const qel::POKTBuff& input, const VImage& src, int rotation, Image& scratch) {
    const VRect region = letterboxRegion(sizeOf(input), src.size(), rotation);
    ZARN_LOGD("devRotation %d netWH %-3d %-3d newWH %-3d %-3d srcWH %-4d %-4d offX %-3d %-3d",
              rotation, input.buffWid, input.buffHei, widthOf(region), heightOf(region), src.width,
              src.height, region.left, region.top);

    const bool isFloat = input.buffType == qel::kBuffFloat32;
    if (isFloat) {
        ZARN_RETURN_IF_ERROR(scratch.create(sizeOf(input), kVIFormatB8G8R8));
    }
    // A byte input is drawn in place. A float input needs the detour through scratch, whose bytes
    // are then copied without scaling.
    const VImage canvas = isFloat ? scratch.view() : imageOf(input, kVIFormatB8G8R8);
    ZARN_STEP("ImgOps::convert", convertOnGrey(canvas, region, src, rotation));
    if (isFloat) {
        fillInput<float>(input, canvas, [](float value, int /*channel*/) { return value; });
    }
    if (dumpsOn()) {
        ZARN_LOGD("dump detector_net_int iBuff.buff %p", input.buff);
        ZARN_DUMP("det_net_in", canvas);
    }
    return HBXResultSuccess;
}

int cropForVerify(const qel::POKTBuff& input, const VImage& src, int rotation, const VRect& box,
                  int type) {
    ZARN_LOGV("srcBox_ltrb %-4d %-4d %-4d %-4d objType %d", box.left, box.top, box.right,
              box.bottom, type);
    const auto [columns, rows] = extendedBox(box, type);
    const VisiblePart x = visiblePart(columns, src.width, input.buffWid);
    const VisiblePart y = visiblePart(rows, src.height, input.buffHei);
    const VRect from = rectAt(x.srcStart, y.srcStart, {x.srcLength, y.srcLength});
    const VRect to = rectAt(x.netStart, y.netStart, {x.netLength, y.netLength});

    const char* name = objTypeName(type);
    ZARN_LOGV("%s extSrc_ltrbwh %-4ld %-4ld %-4ld %-4ld %-4ld %-4ld", name, columns.start,
              rows.start, columns.end, rows.end, columns.length(), rows.length());
    ZARN_LOGV("%s effSrc_ltrbwh %-4d %-4d %-4d %-4d %-4d %-4d", name, from.left, from.top,
              from.right, from.bottom, x.srcLength, y.srcLength);
    ZARN_LOGV("%s outSrc_lt     %-4ld %-4ld", name, from.left - columns.start,
              from.top - rows.start);
    ZARN_LOGV("%s effNet_wh     %-4d %-4d", name, x.netLength, y.netLength);
    ZARN_LOGV("%s outNet_lt     %-4d %-4d", name, to.left, to.top);
    // A visible part too thin for two net pixels has been rounded to length 0 and ends here as
    // well.
    ZARN_REQUIRE(!isEmpty(from), HBXResultInvalidParam, "the crop is empty! %s %s", name,
                 rectToString(box).c_str());

    const VImage canvas = imageOf(input, kVIFormatB8G8R8);
    ZARN_RETURN_IF_ERROR(convertOnGrey(canvas, to, crop(src, from), rotation));
    if (dumpsOn()) {
        ZARN_LOGD("dump verifier_%s_net_int", name);
        ZARN_DUMP(std::string("verifier_") + name + "_net_in", canvas);
    }
    return HBXResultSuccess;
}

int cropFace(const qel::POKTBuff& input, const VImage& src, int rotation, const VRect& box,
             const FaceCropNames& names) {
    const VRect face = clip(box, src.size());
    // Half the longer side with its margin: a face of 100 x 80 gives 62.
    const auto half = static_cast<int>(std::max(widthOf(face), heightOf(face)) * kMargin * 0.5);
    const int x = (face.left + face.right) / 2;
    const int y = (face.top + face.bottom) / 2;
    const VRect square = clip({x - half, y - half, x + half, y + half}, src.size());
    // Rounds inwards, so the crop cannot leave the source again: 89 to 213 becomes 90 to 212.
    const VRect from{evenUp(square.left), evenUp(square.top), evenDown(square.right),
                     evenDown(square.bottom)};
    ZARN_LOGD("%s srcbox_ltrb %-4d %-4d %-4d %-4d half %d", names.log, from.left, from.top,
              from.right, from.bottom, half);
    // The face needs its own test: one of width 0 and height 80 would still get a square with a
    // half of 50.
    ZARN_REQUIRE(!isEmpty(face) && !isEmpty(from), HBXResultInvalidParam,
                 "the crop is empty! face %s", rectToString(box).c_str());

    const VImage canvas = imageOf(input, kVIFormatB8G8R8);
    const Stopwatch watch;
    ZARN_STEP("ModOps::convert", ImgOps::convert(canvas, crop(src, from), rotation));
    ZARN_LOGD("%s prev timecost %-8.3f ms", names.log, watch.milliseconds());
    if (dumpsOn()) {
        ZARN_LOGD("dump %s", names.dump);
        ZARN_DUMP(names.dump, canvas);
    }
    return HBXResultSuccess;
}

}  // namespace zarn
