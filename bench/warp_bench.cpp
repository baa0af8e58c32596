#include <opencv2/imgproc.hpp>

#include "imgproc/nti_warp.h"
#include "pictures.h"

namespace zarn::bench {
namespace {

const cv::Size kSize{640, 480};

/// Half a degree of roll, a few pixels of travel, and a trace of zoom and tilt.
const cv::Matx33d kShake{1.004, -0.009, 4.3, 0.009, 1.003, -5.6, 4e-6, -3e-6, 1};

Work ours() {
    return [src = photo(kSize, 1), dst = cv::Mat(kSize, CV_8UC1)] {
        const VImage from = viewOf(src, kVIFormatGray);
        VImage to = viewOf(dst, kVIFormatGray);
        require(ntiWarpPerspective(&from, kNtiWarpBlockMode, kShake.val, &to, 0) == 0, "warp");
    };
}

Work openCv() {
    return [src = photo(kSize, 1), dst = cv::Mat(kSize, CV_8UC1)] {
        cv::warpPerspective(src, dst, kShake, kSize, cv::INTER_LINEAR, cv::BORDER_REFLECT);
    };
}

const Row kWarp("perspective warp, Gray 640x480", ours, {{"OpenCV", 1.0, openCv}});

}  // namespace
}  // namespace zarn::bench
