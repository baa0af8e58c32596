#pragma once

// Reading and filling the public records.

#include "zarn/zarn.h"

namespace zarn {

/// A filled tag.
constexpr ZARNTag makeTag(int type, int value, float score) {
    return {.isValid = 1, .type = type, .value = value, .score = score};
}

/// A filled object.
constexpr ZARNObj makeObj(int type, int id, float score, const VRect& box) {
    return {1, type, id, score, box.left, box.top, box.right, box.bottom, {}};
}

/// The box of a public record with the fields l, t, r and b.
template <typename Record>
constexpr VRect boxOf(const Record& record) {
    return {record.l, record.t, record.r, record.b};
}

template <typename Record>
constexpr void setBox(Record& record, const VRect& box) {
    record.l = box.left;
    record.t = box.top;
    record.r = box.right;
    record.b = box.bottom;
}

}  // namespace zarn
