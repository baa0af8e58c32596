/*
 * Makes the input pictures of the benchmarks and the OpenCV workload that serves as their unit. A
 * synthetic RGB scene is painted once for each size and cached; photo hands out copies of it,
 * toNV21 repacks such a copy, and viewOf describes a matrix as a VImage without copying pixels.
 * Both NV21 functions rely on one layout, a single matrix of height * 3 / 2 rows with the luma
 * first.
 */
#include "pictures.h"

#include <map>

#include <opencv2/imgproc.hpp>

#include "image/view.h"

namespace zarn::bench {
namespace {

/// Noise whose grains are `grain` pixels wide.
cv::Mat noise(cv::RNG& random, cv::Size size, int grain, double deviation) {
    // The extra cell keeps both sides above zero when a grain exceeds the picture. For 640x480 and
    // a grain of 106 the coarse grid is 7x5.
    cv::Mat coarse(size / grain + cv::Size(1, 1), CV_32FC3);
    random.fill(coarse, cv::RNG::NORMAL, 0, deviation);
    cv::Mat fine;
    cv::resize(coarse, fine, size, 0, 0, cv::INTER_CUBIC);
    return fine;
}

cv::Mat paint(cv::Size size) {
    constexpr int kThings = 150;
    // The fixed seed makes the scene repeatable, so timings from separate runs refer to the same
    // content.
    cv::RNG random(1);
    cv::Mat scene = noise(random, size, size.width / 6, 40) + cv::Scalar::all(128);
    for (int i = 0; i < kThings; ++i) {
        const cv::Point corner(random(size.width), random(size.height));
        const cv::Size extent(8 + random(size.width / 12), 8 + random(size.height / 8));
        const cv::Scalar colour(random(256), random(256), random(256));
        cv::rectangle(scene, cv::Rect(corner, extent), colour, cv::FILLED);
    }
    cv::GaussianBlur(scene, scene, {}, 1.0);
    scene += noise(random, size, 8, 8) + noise(random, size, 1, 2);
    scene.convertTo(scene, CV_8U);
    return scene;
}

}  // namespace

cv::Mat photo(cv::Size size, int channels) {
    static std::map<std::pair<int, int>, cv::Mat> painted;
    // A size not seen before gets an empty matrix here, which is then painted in place through the
    // reference.
    cv::Mat& rgb = painted[{size.width, size.height}];
    if (rgb.empty()) {
        rgb = paint(size);
    }
    // Callers get their own pixels, since a plain cv::Mat copy would share the cached ones.
    cv::Mat picture;
    channels == 1 ? cv::cvtColor(rgb, picture, cv::COLOR_RGB2GRAY) : rgb.copyTo(picture);
    return picture;
}

cv::Mat toNV21(const cv::Mat& rgb) {
    cv::Mat yvu, small;
    cv::cvtColor(rgb, yvu, cv::COLOR_RGB2YCrCb);
    cv::resize(yvu, small, rgb.size() / 2, 0, 0, cv::INTER_AREA);

    cv::Mat frame(rgb.rows * 3 / 2, rgb.cols, CV_8UC1);
    cv::Mat luma = frame.rowRange(0, rgb.rows);
    cv::Mat chroma = frame.rowRange(rgb.rows, frame.rows).reshape(2);
    cv::mixChannels(yvu, luma, std::vector{0, 0});
    // The channel pairs send Cr (1) to byte 0 and Cb (2) to byte 1, the V-first order of NV21.
    cv::mixChannels(small, chroma, std::vector{1, 0, 2, 1});
    return frame;
}

VImage viewOf(const cv::Mat& mat, int format) {
    const auto stride = static_cast<int>(mat.step);
    if (!isNV(format)) {
        return {format, mat.cols, mat.rows, {mat.data}, {stride}};
    }
    // Undoes the NV layout: 1620 matrix rows mean a picture of 1080 rows.
    const int height = mat.rows * 2 / 3;
    return {format, mat.cols, height, {mat.data, mat.data + height * mat.step}, {stride, stride}};
}

Work unitU() {
    constexpr int kSide = 512;
    return [frame = toNV21(photo(kFullHd, 3)), small = cv::Mat(kSide * 3 / 2, kSide, CV_8UC1),
            rgb = cv::Mat(), turned = cv::Mat()]() mutable {
        // These headers already have the size and type that cv::resize needs, so it writes
        // straight into `small` and allocates nothing.
        cv::Mat luma = small.rowRange(0, kSide);
        cv::Mat chroma = small.rowRange(kSide, small.rows).reshape(2);
        cv::resize(frame.rowRange(0, kFullHd.height), luma, luma.size());
        cv::resize(frame.rowRange(kFullHd.height, frame.rows).reshape(2), chroma, chroma.size());
        cv::cvtColor(small, rgb, cv::COLOR_YUV2RGB_NV21);
        cv::rotate(rgb, turned, cv::ROTATE_90_CLOCKWISE);
    };
}

}  // namespace zarn::bench
