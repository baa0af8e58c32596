#pragma once

#include <cstdint>

#include "ntiBase/nti_types.h"

namespace zarn {

struct ntiWarpMode {
    int32_t first = 0;
    int32_t second = 0;

    bool operator==(const ntiWarpMode&) const = default;
};

/// The only mode there is.
constexpr ntiWarpMode kNtiWarpBlockMode{3, 3};

/// Warps `src` into `dst`, another image of the same size and format: Gray, NV12, NV21 or four
/// 16-bit channels. `homography` is nine values, row by row, that map source to destination
/// coordinates. It is evaluated at the corners of square blocks and interpolated linearly in
/// between, which suits small corrections such as camera shake. The source is mirrored at its
/// edges. Luma is sampled bilinearly and chroma at the nearest pair; four channels bilinearly, or
/// bicubically when `flag` is not 0.
///
/// Returns 0, or
///   3 for unlike, shared, malformed or unsupported images, and for a homography that is not finite
///     or folds a block over,
///   4 for another mode, empty or unlike sizes, or a block that lies wholly beyond the margin,
///   5 for a missing argument or a failed allocation,
///   6 when the warp reaches about a quarter of the image beyond the source's edge.
/// The blocks before a failing one stay written.
int ntiWarpPerspective(const ntiImage* src, ntiWarpMode mode, const double* homography,
                       ntiImage* dst, uint32_t flag);

}  // namespace zarn
