#pragma once

// The x table in the form that vector code wants. Every row is resampled alike, so it pays to work
// out once which bytes of a source row each vector needs; a table lookup then fetches 16 at a time.

#include <cstdint>

#include "base/dispatch.h"
#include "base/numeric.h"
#include "ntiBase/nti_resize_taps.h"

namespace zarn {

/// Gathers bytes of a source row in groups of 16, each out of a window of its own. Every window
/// lies inside the row.
struct ColumnPlan {
    static constexpr int kGroupBytes = 16;
    static constexpr int kMaxWindowGroups = 8;

    /// Gathered rows are padded to whole vectors, and so must be the buffers that receive them.
    static constexpr int padded(int bytes) { return roundUp(bytes, 2 * kGroupBytes); }

    /// The memory needed by a plan that gathers so many bytes.
    static constexpr int memorySize(int bytes) {
        return padded(bytes) / kGroupBytes * (sizeof(int32_t) + 2 * kGroupBytes);
    }

    /// False when the source row is too short, or the reduction too strong, for any window.
    bool isUsable() const { return windowGroups > 0; }

    int bytes = 0;               ///< padded
    int windowGroups = 0;        ///< the length of the windows
    int32_t* starts = nullptr;   ///< per group: where its window starts in the source row
    uint8_t* indices = nullptr;  ///< per byte: its place in the window
    uint8_t* weights = nullptr;  ///< lie like the pairs of samples that they blend
};

/// Plans to gather the two samples behind each destination sample, side by side, for T of uint8_t
/// or uint16_t and 1, 3 or 4 channels.
template <typename T>
ColumnPlan planBlend(XTable table, int channels, int srcWidth, void* memory);

/// Plans to gather the nearest source pixel, of 1, 2 or 4 bytes, for each destination pixel.
ColumnPlan planNearest(XTable table, int pixelBytes, int srcWidth, void* memory);

/// Runs a plan of planNearest.
ZARN_SIMD_DECLARE(void gatherColumns(const ColumnPlan& plan, const uint8_t* src, uint8_t* out));

/// Run a plan of planBlend.
ZARN_SIMD_DECLARE(void blendColumns8(const ColumnPlan& plan, const uint8_t* src, uint16_t* out));
ZARN_SIMD_DECLARE(void blendColumns16(const ColumnPlan& plan, const uint16_t* src, uint32_t* out));

}  // namespace zarn
