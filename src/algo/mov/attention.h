#pragma once

// The subjects that the host asks the estimator to watch.

#include <algorithm>
#include <cstdint>
#include <span>

#include "image/geometry.h"

namespace zarn {

struct AttentionObject {
    int32_t id = 0;
    VRect bodyRect{};  ///< in pixels of the host's frame
};

/// Whether a box marks a body: it has pixels, none of them left of or above the frame.
constexpr bool isBody(const VRect& rect) {
    return rect.left >= 0 && rect.top >= 0 && !isEmpty(rect);
}

/// The objects of one frame.
struct AttentionList {
    static constexpr int kMaxObjNum = 10;
    static constexpr int kNoTarget = -1;

    int32_t objNum = 0;
    int32_t targetId = 0;  ///< of the object that is being followed
    AttentionObject attention[kMaxObjNum];

    /// One object when `area` (left, top, right, bottom) lies inside the frame, else none.
    static AttentionList of(const int32_t (&area)[4], VSize frame) {
        const VRect rect{area[0], area[1], area[2], area[3]};
        const bool isValid =
            isBody(rect) && rect.right <= frame.width && rect.bottom <= frame.height;
        return {.objNum = isValid, .attention = {{0, rect}}};
    }

    /// The first object with this id, or null.
    const AttentionObject* find(int id) const {
        const std::span objects(attention, objNum);
        const auto found = std::ranges::find(objects, id, &AttentionObject::id);
        return found == objects.end() ? nullptr : &*found;
    }

    /// That object's box, or one that is all 0.
    VRect bodyRectOf(int id) const {
        const AttentionObject* object = find(id);
        return object ? object->bodyRect : VRect{};
    }
};

}  // namespace zarn
