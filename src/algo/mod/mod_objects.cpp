/*
 * Turns a detector's raw candidates into a short list of objects, and that list into the public
 * record. nmsAndOutput maps the candidates to the source, merges them with settleBox deciding each
 * resulting box, and drops the doubtful ones. Verification then sets the verified flags, which
 * writeObjects copies into the record before it groups and sorts the entries.
 */
#include "algo/mod/mod_objects.h"

#include <new>

#include "algo/base/records.h"
#include "base/check.h"

namespace zarn {
namespace {

// ---- Merging -----------------------------------------------------------------------------------

/// Whether a box comes within a tenth of its size of the frame's edges, along one axis.
bool touchesEdge(float centre, float size) {
    // Half the size reaches the box's own edge, and the other 0.1 is the tolerance. With a size of
    // 0.1, a centre at 0.05 touches the edge and one at 0.07 does not.
    constexpr float kReach = 0.6f;
    return centre - kReach * size < 0 || centre + kReach * size >= 1;
}

bool touchesBorder(const CentreBox& box) {
    return touchesEdge(box.y, box.h) || touchesEdge(box.x, box.w);
}

/// A sliver along the border: only a part of the object is in the frame.
bool isCutOff(const CentreBox& box) {
    constexpr float kSliverAspect = 1.6f;
    return (touchesEdge(box.y, box.h) && box.w / box.h >= kSliverAspect) ||
           (touchesEdge(box.x, box.w) && box.h / box.w >= kSliverAspect);
}

/// At the border the candidates of a face or head disagree, and the best one beats their mean.
void settleBox(DetBox& kept, const CentreBox& mean, std::span<const CentreBox> absorbed) {
    constexpr float kSmallBelow = 0.5f;
    kept.mergeNum += static_cast<int>(absorbed.size());
    if (kept.type == kZARNObjFace || kept.type == kZARNObjHead) {
        const auto cutOffNum = std::ranges::count_if(absorbed, isCutOff);
        const auto touchNum = std::ranges::count_if(absorbed, touchesBorder);
        // When more than half are slivers, their mean would be one too, so the kept box stays
        // without being marked as a border case.
        if (cutOffNum > kept.mergeNum / 2) {
            return;
        }
        // Two slivers are enough, or a third of the merged boxes touching the border, at most
        // three: 2 of 6, but 3 of 30.
        const bool atBorder = cutOffNum >= 2 || touchNum >= std::min(kept.mergeNum / 3, 3);
        if (atBorder && kept.w < kSmallBelow && kept.h < kSmallBelow) {
            kept.border = 1;
            return;
        }
    }
    // Only the geometry is replaced; score, type and the new mergeNum stay.
    static_cast<CentreBox&>(kept) = mean;
}

// A real object draws many overlapping candidates, so a high score with little support is not
// enough. It relies on the mergeNum that settleBox has added up.
bool isConvincing(const DetBox& box) {
    constexpr float kLeastScore = 0.5f;
    constexpr int kFaceSupport = 6;
    constexpr int kOtherSupport = 5;
    return box.score > kLeastScore &&
           box.mergeNum >= (box.type == kZARNObjFace ? kFaceSupport : kOtherSupport);
}

// ---- The public record -------------------------------------------------------------------------

int64_t areaOf(const ZARNObj& obj) {
    return int64_t{obj.r - obj.l} * (obj.b - obj.t);
}

/// The valid objects of one type, largest first.
std::vector<ZARNObj> selectByType(std::span<const ZARNObj> objs, ObjType type) {
    std::vector<ZARNObj> selected;
    std::ranges::copy_if(objs, std::back_inserter(selected),
                         [=](const ZARNObj& obj) { return obj.type == type && obj.isValid; });
    // Stable, so objects of equal area keep their order in the list.
    std::ranges::stable_sort(selected, std::greater(), areaOf);
    return selected;
}

}  // namespace

const char* objTypeName(int type) {
    // The position is the type's value, so the names must follow the order of ZARNObjType.
    constexpr const char* kNames[] = {"face", "head", "body", "pet"};
    return type >= 0 && type < std::ssize(kNames) ? kNames[type] : "unknown";
}

int BoxList::allocate() {
    // A failed allocation leaves a null pointer with num at 0, so candidates() is then empty.
    boxes.reset(new (std::nothrow) DetBox[kMaxCandidates]);
    num = 0;
    ZARN_REQUIRE(boxes, HBXResultNoMemory, "malloc failed!");
    return HBXResultSuccess;
}

DetObjList nmsAndOutput(std::span<DetBox> candidates, VSize net, VSize source, int rotation) {
    for (CentreBox& box : candidates) {
        // This must precede the merge, because settleBox tests against the edges of the source,
        // not those of the grey bands.
        box = undoLetterbox(box, net, source, rotation);
    }
    const std::span<const DetBox> kept = candidates.first(mergeWeighted(candidates, settleBox));
    logBoxes(kept);

    DetObjList list;
    for (const DetBox& box : kept) {
        const VRect pixels = ceilToPixels(box, source);
        // The boxes come best first, so the limit drops the weakest.
        if (isConvincing(box) && !isEmpty(pixels) && list.size() < kMaxObjects) {
            list.push_back({.type = box.type, .score = box.score, .box = pixels});
        }
    }
    for (int i = 0; i < std::ssize(list); ++i) {
        const VRect& box = list[i].box;
        ZARN_LOGD("objs[%-2d] cls %d box_ltrb %-4d %-4d %-4d %-4d score %-7.3f", i, list[i].type,
                  box.left, box.top, box.right, box.bottom, list[i].score);
    }
    return list;
}

void writeObjects(ZARNObjData& record, const DetObjList& list, VSize source) {
    record.isValid = !list.empty();
    record.objNum = static_cast<int>(list.size());
    const std::span<ZARNObj> objs(record.objs, list.size());
    // Both ends of a box are included, so in a source 1920 wide the last valid column is 1919.
    const VSize lastPixel{source.width - 1, source.height - 1};
    for (int i = 0; i < record.objNum; ++i) {
        // The index is taken before the sorting below, so it tells the place in the list, not in
        // the record.
        objs[i] = makeObj(list[i].type, i, list[i].score, clip(list[i].box, lastPixel));
        objs[i].isValid = list[i].verified;
    }

    // These are copies, which lets the loop below overwrite objs in its new order.
    const std::vector<ZARNObj> groups[] = {
        selectByType(objs, kZARNObjFace), selectByType(objs, kZARNObjHead),
        selectByType(objs, kZARNObjBody), selectByType(objs, kZARNObjPet)};
    ZARN_LOGD("faceBoxes num %zu headBoxes num %zu bodyBoxes num %zu param.objRes->objNum %d",
              groups[kZARNObjFace].size(), groups[kZARNObjHead].size(), groups[kZARNObjBody].size(),
              record.objNum);
    auto next = objs.begin();
    for (const std::vector<ZARNObj>& group : groups) {
        // selectByType skips invalid objects, so the groups refill all the entries only when each
        // object is verified, as runCascade leaves them.
        next = std::ranges::copy(group, next).out;
    }

    for (int i = 0; i < record.objNum; ++i) {
        const ZARNObj& obj = objs[i];
        ZARN_LOGD("i %-2d objID %d isValid %d type %d box_ltrb %-4d %-4d %-4d %-4d boxSize %ld", i,
                  obj.id, obj.isValid, obj.type, obj.l, obj.t, obj.r, obj.b, areaOf(obj));
    }
}

}  // namespace zarn
