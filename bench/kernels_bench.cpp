/*
 * Compares our image kernels with OpenCV and, for colour conversion and rotation, with libyuv. The
 * adapter ours gives a kernel the same (src, dst) shape as the peer functions, so onFrame and
 * onGray can wrap either kind into a setup. Source and destination are made in that setup and kept
 * by the work, which leaves only the kernel and the wrapping of its views in the timed part.
 */
#include <libyuv.h>
#include <opencv2/imgproc.hpp>

#include "imgproc/olmu_cv.h"
#include "pictures.h"

namespace zarn::bench {
namespace {

// A quarter turn swaps the sides, so the destination is 1080 wide and 1920 high.
const cv::Size kFullHdTurned{kFullHd.height, kFullHd.width};

/// Work from one matrix into another, both made beforehand.
template <typename Run>
Setup onFrame(Run run) {
    return [run] {
        return [run, src = toNV21(photo(kFullHd, 3)), dst = cv::Mat(kFullHd, CV_8UC3)]() mutable {
            run(src, dst);
        };
    };
}

template <typename Run>
Setup onGray(Run run, cv::Size dstSize = kFullHd) {
    return [=] {
        return [run, src = photo(kFullHd, 1), dst = cv::Mat(dstSize, CV_8UC1)]() mutable {
            run(src, dst);
        };
    };
}

/// One of our kernels, with its further arguments, as such work.
template <typename Kernel, typename... Arguments>
auto ours(int srcFormat, int dstFormat, Kernel kernel, Arguments... arguments) {
    // The further arguments follow the two images: ours(..., olmuBoxBlur, 1) ends in
    // olmuBoxBlur(&from, &to, 1). A result other than 0 ends the run.
    return [=](const cv::Mat& src, cv::Mat& dst) {
        const VImage from = viewOf(src, srcFormat);
        VImage to = viewOf(dst, dstFormat);
        require(kernel(&from, &to, arguments...) == 0, "kernel");
    };
}

void colorOpenCv(const cv::Mat& src, cv::Mat& dst) {
    cv::cvtColor(src, dst, cv::COLOR_YUV2RGB_NV21);
}

void colorLibyuv(const cv::Mat& src, cv::Mat& dst) {
    // RAW is libyuv's name for bytes in the order R, G, B. Row dst.rows, 1080, is where the chroma
    // plane starts, and an output row takes 3 x 1920 = 5760 bytes.
    libyuv::NV21ToRAW(src.data, src.cols, src.ptr(dst.rows), src.cols, dst.data, 3 * dst.cols,
                      dst.cols, dst.rows);
}

void turnOpenCv(const cv::Mat& src, cv::Mat& dst) {
    cv::rotate(src, dst, cv::ROTATE_90_CLOCKWISE);
}

void turnLibyuv(const cv::Mat& src, cv::Mat& dst) {
    libyuv::RotatePlane90(src.data, src.cols, dst.data, dst.cols, src.cols, src.rows);
}

void blurOpenCv(const cv::Mat& src, cv::Mat& dst) {
    cv::blur(src, dst, {3, 3}, {-1, -1}, cv::BORDER_REPLICATE);
}

void erodeOpenCv(const cv::Mat& src, cv::Mat& dst) {
    // An empty kernel stands for OpenCV's default, a 3x3 rectangle.
    cv::erode(src, dst, cv::Mat());
}

void expandOpenCv(const cv::Mat& src, cv::Mat& dst) {
    // Marks the pixels equal to 100 with 255, then grows them by 3 on each side, hence 2 x 3 + 1 =
    // 7: a lone match becomes a 7x7 block.
    cv::compare(src, 100, dst, cv::CMP_EQ);
    cv::dilate(dst, dst, cv::Mat::ones(7, 7, CV_8UC1));
}

const Row kColor("NV21 to RGB, 1920x1080",
                 onFrame(ours(kVIFormatNV21, kVIFormatR8G8B8, olmuColorNV21toRGB888)),
                 {{"OpenCV", 1.0, onFrame(colorOpenCv)}, {"libyuv", 1.25, onFrame(colorLibyuv)}});

const Row kTurn("Gray quarter turn, 1920x1080",
                onGray(ours(kVIFormatGray, kVIFormatGray, olmuRotateYRestrictAngle, 90),
                       kFullHdTurned),
                {{"OpenCV", 1.0, onGray(turnOpenCv, kFullHdTurned)},
                 {"libyuv", 1.25, onGray(turnLibyuv, kFullHdTurned)}});

const Row kBlur("box filter radius 1, 1920x1080",
                onGray(ours(kVIFormatGray, kVIFormatGray, olmuBoxBlur, 1)),
                {{"OpenCV", 1.0, onGray(blurOpenCv)}});

const Row kErode("3x3 erode, 1920x1080",
                 onGray(ours(kVIFormatGray, kVIFormatGray, olmuFilterErode3x3)),
                 {{"OpenCV", 1.0, onGray(erodeOpenCv)}});

const Row kExpand("mask expansion radius 3, 1920x1080",
                  onGray(ours(kVIFormatGray, kVIFormatGray, olmuImgExpand, 3, 100, 0)),
                  {{"OpenCV", 1.0, onGray(expandOpenCv)}});

}  // namespace
}  // namespace zarn::bench
