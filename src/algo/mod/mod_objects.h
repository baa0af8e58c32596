#pragma once

// From a detector's candidates to objects in the source image, and from those to the public record.

#include <memory>
#include <vector>

#include "algo/base/boxes.h"

namespace zarn {

using ObjType = ZARNObjType;

const char* objTypeName(int type);

/// The candidates of one call. Their room is taken once, when the detector loads.
struct BoxList {
    /// Makes room for kMaxCandidates. Returns 0 or 5.
    int allocate();

    bool isFull() const { return num == kMaxCandidates; }
    void add(const DetBox& box) { boxes[num++] = box; }
    std::span<DetBox> candidates() const { return {boxes.get(), static_cast<size_t>(num)}; }

    std::unique_ptr<DetBox[]> boxes;
    int num = 0;
};

struct DetObj {
    bool verified = false;
    int type = 0;
    float score = 0;
    VRect box{};  ///< source pixels, both ends included; it may reach far beyond the image
};

using DetObjList = std::vector<DetObj>;

/// The capacity of the public record.
constexpr int kMaxObjects = 150;

/// Takes the candidates back to the source that was letterboxed into `net`, merges them in place
/// and returns those that are confident and well supported, best first.
DetObjList nmsAndOutput(std::span<DetBox> candidates, VSize net, VSize source, int rotation);

/// Fills the record with faces, heads, bodies and pets in that order, each kind largest first.
void writeObjects(ZARNObjData& record, const DetObjList& list, VSize source);

}  // namespace zarn
