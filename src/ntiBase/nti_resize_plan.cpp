/*
 * Turns an XTable into a ColumnPlan inside memory that the caller provides and must keep for as
 * long as the plan is used. planBlend and planNearest differ mainly in the function that names the
 * source item behind each gathered item; planGather turns those into one window per 16 bytes, plus
 * indices into it. Blending then adds weights in the same order as the samples. If the widest
 * window is too long, windowGroups stays 0, so isUsable must be asked before the plan is run.
 */
#include "ntiBase/nti_resize_plan.h"

#include <array>

namespace zarn {
namespace {

constexpr int kGroupBytes = ColumnPlan::kGroupBytes;

/// Moves the windows that would end beyond the row back into it.
void keepWindowsInside(const ColumnPlan& plan, int srcBytes) {
    // Not negative, because planGather first checks that a window fits the row. With 40 source
    // bytes and one group it is 24: a window at 30 moves there and its indices grow by 6, so byte
    // 39 is found at index 15 instead of 9.
    const int lastStart = srcBytes - plan.windowGroups * kGroupBytes;
    for (int group = 0; group < plan.bytes / kGroupBytes; ++group) {
        if (const int excess = plan.starts[group] - lastStart; excess > 0) {
            plan.starts[group] = lastStart;
            for (int i = 0; i < kGroupBytes; ++i) {
                plan.indices[group * kGroupBytes + i] += excess;
            }
        }
    }
}

/// Plans to gather `count` items of kItemBytes. Item i is item `sourceOf(i)` of the source row.
template <int kItemBytes, typename SourceOf>
ColumnPlan planGather(int count, int srcCount, void* memory, SourceOf sourceOf) {
    constexpr int kGroupItems = kGroupBytes / kItemBytes;
    ColumnPlan plan{.bytes = ColumnPlan::padded(count * kItemBytes)};
    plan.indices = static_cast<uint8_t*>(memory);
    plan.weights = plan.indices + plan.bytes;
    // Two arrays of a multiple of 32 bytes lie before it, so it is aligned whenever `memory` is
    // aligned for int32_t.
    plan.starts = reinterpret_cast<int32_t*>(plan.weights + plan.bytes);

    int windowBytes = 0;
    for (int group = 0; group < plan.bytes / kGroupBytes; ++group) {
        std::array<int, kGroupItems> sources;
        for (int i = 0; i < kGroupItems; ++i) {
            // Items in the padding repeat the last real one, so they never ask for a column beyond
            // the table.
            sources[i] = sourceOf(std::min(group * kGroupItems + i, count - 1)) * kItemBytes;
        }
        const int start = std::ranges::min(sources);
        windowBytes = std::max(windowBytes, std::ranges::max(sources) + kItemBytes - start);
        plan.starts[group] = start;
        for (int i = 0; i < kGroupBytes; ++i) {
            // The cast can wrap when a window exceeds 256 bytes, but such a plan is left unusable
            // below.
            plan.indices[group * kGroupBytes + i] =
                static_cast<uint8_t>(sources[i / kItemBytes] + i % kItemBytes - start);
        }
    }

    const int srcBytes = srcCount * kItemBytes;
    // All windows share the length of the widest: 22 bytes take two groups.
    const int windowGroups = roundUp(windowBytes, kGroupBytes) / kGroupBytes;
    if (windowGroups <= std::min(ColumnPlan::kMaxWindowGroups, srcBytes / kGroupBytes)) {
        plan.windowGroups = windowGroups;
        keepWindowsInside(plan, srcBytes);
    }
    return plan;
}

/// A whole weight does not fit a byte, so a sample that stands alone is blended with itself.
Tap withByteWeights(Tap tap) {
    return tap.weight == 0 ? Tap{tap.first, tap.first, kWholeWeight / 2} : tap;
}

template <typename T, int kChannels>
ColumnPlan planBlendOf(XTable table, int srcWidth, void* memory) {
    const int samples = table.length * kChannels;
    const auto sourceOf = [table](unsigned i) {
        // With 3 channels, item 9 is channel 1 of the second sample for column 1.
        const Tap tap = withByteWeights(table[i / 2 / kChannels]);
        return (i % 2 == 0 ? tap.first : tap.second) * kChannels + i / 2 % kChannels;
    };
    const ColumnPlan plan =
        planGather<sizeof(T)>(2 * samples, srcWidth * kChannels, memory, sourceOf);

    T* weights = reinterpret_cast<T*>(plan.weights);
    for (int x = 0; x < table.length; ++x) {
        // Needs the same substitution as sourceOf, or the weights would not match the gathered
        // samples.
        const int weight = withByteWeights(table[x]).weight;
        for (int k = 0; k < kChannels; ++k) {
            *weights++ = static_cast<T>(kWholeWeight - weight);
            *weights++ = static_cast<T>(weight);
        }
    }
    // The padding holds repeated samples, which get no weight.
    std::fill(weights, reinterpret_cast<T*>(plan.weights + plan.bytes), 0);
    return plan;
}

}  // namespace

template <typename T>
ColumnPlan planBlend(XTable table, int channels, int srcWidth, void* memory) {
    const auto plan = channels == 1   ? planBlendOf<T, 1>
                      : channels == 3 ? planBlendOf<T, 3>
                                      : planBlendOf<T, 4>;
    return plan(table, srcWidth, memory);
}

template ColumnPlan planBlend<uint8_t>(XTable, int, int, void*);
template ColumnPlan planBlend<uint16_t>(XTable, int, int, void*);

ColumnPlan planNearest(XTable table, int pixelBytes, int srcWidth, void* memory) {
    const auto sourceOf = [table](int x) { return table[x].nearest(); };
    switch (pixelBytes) {
        case 1: return planGather<1>(table.length, srcWidth, memory, sourceOf);
        case 2: return planGather<2>(table.length, srcWidth, memory, sourceOf);
        default: return planGather<4>(table.length, srcWidth, memory, sourceOf);
    }
}

}  // namespace zarn
