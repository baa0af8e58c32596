/*
 * Times the tracking of 200 corners between two slightly shaken 640x480 gray frames, once with the
 * nti optical flow functions and once with OpenCV. Each setup makes its own Shake, then returns a
 * closure that owns the frames, points and buffers and repeats just the pyramids and the tracking.
 * Level count, window and stopping criteria come from the same constants on both sides, so the two
 * times can be compared.
 */
#include <memory>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "imgproc/nti_optical_flow.h"
#include "pictures.h"

namespace zarn::bench {
namespace {

const cv::Size kFrameSize{640, 480};
constexpr int kPoints = 200;
constexpr int kMaxLevel = 4;
constexpr int kHalfWindow = 8;
constexpr ntiTermCriteria kCriteria{kNtiTermBoth, 20, 0.03f};

/// Two frames with a slight shake between them, and the corners of the first.
struct Shake {
    cv::Mat previous = photo(kFrameSize, 1), next;
    std::vector<cv::Point2f> corners;

    Shake() {
        // Maps a position in the first frame to the second: the centre (320, 240) lands at about
        // (322.8, 237.8).
        const cv::Matx23d motion(1, 0.004, 1.8, -0.004, 1, -0.9);
        cv::warpAffine(previous, next, motion, kFrameSize, cv::INTER_LINEAR, cv::BORDER_REFLECT);
        cv::goodFeaturesToTrack(previous, corners, kPoints, 0.001, 10);
        // The search may find fewer corners than asked, yet trackOurs passes kPoints as the length
        // of its arrays.
        require(corners.size() == kPoints, "corner search");
    }
};

Work trackOurs() {
    const Shake shake;
    std::vector<VPointF> from;
    for (const cv::Point2f& corner : shake.corners) {
        from.push_back({corner.x, corner.y});
    }
    // Shared ownership lets the returned closure be copied and frees the handle with the last
    // copy.
    const std::shared_ptr<ntiOpticalFlowHandle> handle(
        ntiOpticalFlowInitV1(kFrameSize.width, kFrameSize.height, kMaxLevel, &kCriteria, 0,
                             nullptr),
        ntiOpticalFlowUnInitV1);
    return [=, to = from, status = std::vector<uint8_t>(kPoints)]() mutable {
        const VImage previous = viewOf(shake.previous, kVIFormatGray);
        const VImage next = viewOf(shake.next, kVIFormatGray);
        require(ntiOpticalFlowPreProcess(handle.get(), &previous, &next, 0, next.height) == 0,
                "pyramids");
        require(ntiOpticalFlowPyrLK_u8c1(handle.get(), from.data(), to.data(), kPoints, kHalfWindow,
                                         kHalfWindow, status.data(), nullptr) == 0,
                "tracking");
    };
}

Work trackOpenCv() {
    return [shake = Shake(), to = std::vector<cv::Point2f>(),
            status = std::vector<uint8_t>()]() mutable {
        // OpenCV takes the full window, so the half window of 8 becomes 17 x 17.
        cv::calcOpticalFlowPyrLK(shake.previous, shake.next, shake.corners, to, status,
                                 cv::noArray(), {2 * kHalfWindow + 1, 2 * kHalfWindow + 1},
                                 kMaxLevel,
                                 {kCriteria.type, kCriteria.maxCount, kCriteria.epsilon});
    };
}

const Row kTracking("pyramids and tracking, 200 points, 640x480", trackOurs,
                    {{"OpenCV", 1.0, trackOpenCv}});

}  // namespace
}  // namespace zarn::bench
