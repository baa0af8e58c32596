#pragma once

#include <opencv2/core.hpp>

#include "harness.h"
#include "qel/image.h"

namespace zarn::bench {

inline const cv::Size kFullHd{1920, 1080};

/// Photograph-like content: shading, things with edges, texture and sensor noise. One or three
/// channels; always the same picture for one size.
cv::Mat photo(cv::Size size, int channels);

/// A three-channel RGB picture as NV21: the luma rows, then half as many chroma rows.
cv::Mat toNV21(const cv::Mat& rgb);

/// The matrix's pixels as our image. NV12 and NV21 are laid out as by toNV21.
VImage viewOf(const cv::Mat& mat, int format);

/// The unit U of the abilities' rows: OpenCV turns a 1920x1080 NV21 frame into a 512x512 RGB image
/// rotated by 90 degrees.
Work unitU();

}  // namespace zarn::bench
