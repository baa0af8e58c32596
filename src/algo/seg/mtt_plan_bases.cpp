// Stages 1 and 2 of the tile planner: the region of the people, and their heads.

#include <numeric>

#include "algo/base/records.h"
#include "algo/seg/mtt_plan_stages.h"
#include "base/log.h"

namespace zarn::mtt {
namespace {

/// A value of the body mask below this is the subject.
constexpr int kBodyThreshold = 128;

/// In the mask's pixels; the whole mask when it shows nobody.
VRect subjectBox(const VImage& body) {
    const Rows<const uint8_t> rows = rowsOf(body);
    // Starts inside out, so it still counts as empty if no row shows a subject pixel.
    VRect box{body.width, body.height, 0, 0};
    for (int y = 0; y < rows.height(); ++y) {
        const Run run = trimToSubject(rows.row(y), {0, rows.width()}, kBodyThreshold);
        if (!run.empty()) {
            box = unite(box, {run.begin, y, run.end, y + 1});
        }
    }
    return isEmpty(box) ? wholeRect(body.size()) : box;
}

Boxes boxesOfType(std::span<const ZARNObjInfo> objects, int type) {
    Boxes boxes;
    for (const ZARNObjInfo& object : objects) {
        if (object.type == type) {
            boxes.push_back(boxOf(object));
        }
    }
    return boxes;
}

}  // namespace

int countHeadsAndFaces(std::span<const ZARNObjInfo> objects) {
    // Counts faces that collectBases will drop because a head holds them, so this is an upper
    // bound on the number of bases.
    return static_cast<int>(std::ranges::count_if(objects, [](const ZARNObjInfo& object) {
        return object.type == kZARNObjHead || object.type == kZARNObjFace;
    }));
}

PortraitRegion findPortraitRegion(const PlanRequest& request) {
    const VSize source = request.source.size();
    // The mask has its own size: columns 64 to 128 of a mask 256 wide become 256 to 512 in a
    // source 1024 wide.
    const VRect bodyBox = carry(subjectBox(request.body), request.body.size(), source);
    const VRect portRoi =
        intersection(isEmpty(request.roiBox) ? bodyBox : request.roiBox, wholeRect(source));
    ZARN_LOGD("plan step1: portRoi=ltrb %d %d %d %d", ZARN_LTRB(portRoi));
    return {bodyBox, portRoi};
}

Boxes collectBases(std::span<const ZARNObjInfo> objects) {
    const Boxes heads = boxesOfType(objects, kZARNObjHead);
    Boxes bases = heads;
    // Faces are tested against the heads only, not against each other, so two overlapping faces
    // without a head both become bases. A face at 180 to 240 has its centre at 210 and stays
    // beside a head that ends at 200.
    for (const VRect& face : boxesOfType(objects, kZARNObjFace)) {
        const auto holdsFace = [&](const VRect& head) { return liesIn(centreOf(face), head); };
        if (std::ranges::none_of(heads, holdsFace)) {
            bases.push_back(face);
        }
    }
    return bases;
}

VRect chooseRoi(const PortraitRegion& region, const Boxes& bases) {
    const auto isInside = [&](const VRect& base) { return contains(region.portRoi, base); };
    // One base that sticks out of portRoi is enough to switch all tiles to the body box.
    return std::ranges::all_of(bases, isInside) ? region.portRoi : region.bodyBox;
}

std::vector<int> orderBases(const Boxes& bases, int rotation) {
    std::vector<int> order(bases.size());
    std::iota(order.begin(), order.end(), 0);
    // The index breaks ties, since this sort is not stable and equal centres would otherwise have
    // no fixed order. Centres at 300, 100 and 200 give the order 1, 2, 0.
    std::ranges::sort(order, {}, [&](int index) {
        const Point centre = centreOf(bases[index]);
        return std::pair(isHorizontal(rotation) ? centre.x : centre.y, index);
    });
    return order;
}

}  // namespace zarn::mtt
