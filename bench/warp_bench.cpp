#include <opencv2/imgproc.hpp>

#include "imgproc/nti_warp.h"
#include "pictures.h"

namespace zarn::bench {
namespace {

const cv::Size kSize{640, 480};

/// Half a degree of roll, a few pixels of travel, and a trace of zoom and tilt.
const cv::Matx33d kShake{1.004, -0.009, 4.3, 0.009, 1.003, -5.6, 4e-6, -3e-6, 1};

/// Five degrees of roll about the centre, so steep that every pixel is located on its own.
const cv::Matx33d kRoll{0.9962, -0.0872, 22.1, 0.0872, 0.9962, -27.0, 0, 0, 1};

Row warpRow(const std::string& motion, const cv::Matx33d& homography) {
    const auto ours = [=]() -> Work {
        return [=, src = photo(kSize, 1), dst = cv::Mat(kSize, CV_8UC1)] {
            const VImage from = viewOf(src, kVIFormatGray);
            VImage to = viewOf(dst, kVIFormatGray);
            require(ntiWarpPerspective(&from, kNtiWarpBlockMode, homography.val, &to, 0) == 0,
                    "warp");
        };
    };
    const auto openCv = [=]() -> Work {
        return [=, src = photo(kSize, 1), dst = cv::Mat(kSize, CV_8UC1)] {
            cv::warpPerspective(src, dst, homography, kSize, cv::INTER_LINEAR, cv::BORDER_REFLECT);
        };
    };
    return {"perspective warp, Gray 640x480, " + motion, ours, {{"OpenCV", 1.0, openCv}}};
}

const Row kShakeRow = warpRow("a slight shake", kShake);
const Row kRollRow = warpRow("a strong roll", kRoll);

}  // namespace
}  // namespace zarn::bench
