#pragma once

#include <array>

namespace zarn {

/// Row by row: x' = (H0 x + H1 y + H2) / w and y' = (H3 x + H4 y + H5) / w, with
/// w = H6 x + H7 y + H8.
using Homography = std::array<double, 9>;

constexpr Homography kIdentityHomography = {1, 0, 0, 0, 1, 0, 0, 0, 1};

/// Three lines at verbose level.
void logHomography(const Homography& h);

}  // namespace zarn
