/*
 * Compares single image operations with their OpenCV equivalents, each with a target of 1.0, so
 * ours may take no longer. A row gives versusOpenCv two captureless functions over the same
 * Operands, and into turns each of them into a setup with operands of its own. The images are thus
 * made untimed and never shared between the two sides, while successive calls of one side reuse
 * them.
 */
#include <opencv2/imgproc.hpp>

#include "algo/base/img_ops.h"
#include "pictures.h"

namespace zarn::bench {
namespace {

const cv::Size kInput{512, 512};
const cv::Size kFace{96, 96};

/// The operands of all rows; each touches only those that it needs.
struct Operands {
    cv::Mat rgb = photo(kInput, 3);
    cv::Mat gray = photo(kInput, 1);
    cv::Mat frame = toNV21(photo(kFullHd, 3));
    cv::Mat depth = cv::Mat(kInput, CV_16UC1, 1000);
    cv::Mat faceLuma;
    cv::Mat faceChroma;
    cv::Mat out;
};

Setup into(cv::Size size, int type, void (*run)(Operands&)) {
    // The outer lambda is the setup and the inner one the work. Only `out` is given here; the
    // other operands come from their default initialisers.
    return
        [=] { return [run, all = Operands{.out = cv::Mat(size, type)}]() mutable { run(all); }; };
}

/// Adds a row whose work writes a matrix of the given size and type.
Row versusOpenCv(const char* name, cv::Size size, int type, void (*ours)(Operands&),
                 void (*openCv)(Operands&)) {
    return {name, into(size, type, ours), {{"OpenCV", 1.0, into(size, type, openCv)}}};
}

const Row kToFloat = versusOpenCv(
    "ImgOps::toFloat, RGB 512x512", kInput, CV_32FC3,
    [](Operands& o) {
        require(ImgOps::toFloat(viewOf(o.rgb, kVIFormatR8G8B8),
                                viewOf(o.out, kVIFormatRF32GF32BF32)) == 0,
                "toFloat");
    },
    [](Operands& o) { o.rgb.convertTo(o.out, CV_32F, 1.0 / 255); });

// `out` serves here as the peer's table of 256 entries, not as an image. Both sides write back
// into rgb, so each call starts from the pixels that the last one left.
const Row kGamma = versusOpenCv(
    "ImgOps::gammaCorrect, RGB 512x512", {256, 1}, CV_8UC1,
    [](Operands& o) { ImgOps::gammaCorrect(viewOf(o.rgb, kVIFormatR8G8B8), 0.8f); },
    [](Operands& o) {
        for (int i = 0; i < o.out.cols; ++i) {
            // The table is part of the timed work. Entry 64 becomes 255 x (64 / 255)^0.8, about
            // 84.4, stored as 84.
            o.out.data[i] = static_cast<uint8_t>(255 * std::pow(i / 255.0f, 0.8f));
        }
        cv::LUT(o.rgb, o.out, o.rgb);
    });

const Row kBinarize = versusOpenCv(
    "ImgOps::binarize, 512x512", kInput, CV_8UC1,
    [](Operands& o) {
        require(ImgOps::binarize(viewOf(o.gray, kVIFormatGray), viewOf(o.out, kVIFormatGray), 128,
                                 0, 0) == 0,
                "binarize");
    },
    [](Operands& o) { cv::threshold(o.gray, o.out, 127, 255, cv::THRESH_BINARY); });

const Row kMerge = versusOpenCv(
    "ImgOps::mergeRgbGray, 512x512", kInput, CV_8UC4,
    [](Operands& o) {
        ImgOps::mergeRgbGray(viewOf(o.rgb, kVIFormatR8G8B8), viewOf(o.gray, kVIFormatGray),
                             viewOf(o.out, kVIFormatR8G8B8A8));
    },
    [](Operands& o) {
        cv::merge(std::vector{o.rgb, o.gray}, o.out);
    });

// The input is square, so an output of the same size also fits the turned image.
const Row kGrayRotate = versusOpenCv(
    "ImgOps::grayRotate, 512x512", kInput, CV_8UC1,
    [](Operands& o) {
        require(ImgOps::grayRotate(viewOf(o.gray, kVIFormatGray), viewOf(o.out, kVIFormatGray),
                                   90) == 0,
                "grayRotate");
    },
    [](Operands& o) { cv::rotate(o.gray, o.out, cv::ROTATE_90_CLOCKWISE); });

const Row kRotateU16 = versusOpenCv(
    "ImgOps::rotateU16, 512x512", kInput, CV_16UC1,
    [](Operands& o) {
        require(ImgOps::rotateU16(viewOf(o.depth, kVIFormatGrayU16),
                                  viewOf(o.out, kVIFormatGrayU16), 90, 1) == 0,
                "rotateU16");
    },
    [](Operands& o) { cv::rotate(o.depth, o.out, cv::ROTATE_90_CLOCKWISE); });

// The peer warps both planes and then converts the colours.
const Row kFaceWarp = versusOpenCv(
    "ImgOps::faceWarp, 96x96", kFace, CV_8UC3,
    [](Operands& o) {
        constexpr int kPoints[5][2] = {{223, 223}, {342, 235}, {273, 310}, {218, 392}, {311, 401}};
        require(ImgOps::faceWarp(viewOf(o.out, kVIFormatR8G8B8), viewOf(o.frame, kVIFormatNV21),
                                 kPoints) == 0,
                "faceWarp");
    },
    [](Operands& o) {
        constexpr int kFlags = cv::INTER_LINEAR | cv::WARP_INVERSE_MAP;
        const cv::Mat luma = o.frame.rowRange(0, kFullHd.height);
        // The 540 rows below the luma hold interleaved chroma. Two channels make each row 960
        // pairs, so both components are warped together.
        const cv::Mat chroma = o.frame.rowRange(kFullHd.height, o.frame.rows).reshape(2);
        // With the inverse map the matrix leads from output to input: the face's pixel (10, 20) is
        // read at (131.8, 183.6).
        cv::warpAffine(luma, o.faceLuma, cv::Matx23d{3.98, -0.4, 100, 0.4, 3.98, 100}, kFace,
                       kFlags);
        // Chroma has half the resolution, so the offsets halve from 100 to 50 and the output is
        // 48x48, while the scale and the rotation stay the same.
        cv::warpAffine(chroma, o.faceChroma, cv::Matx23d{3.98, -0.4, 50, 0.4, 3.98, 50}, kFace / 2,
                       kFlags);
        cv::cvtColorTwoPlane(o.faceLuma, o.faceChroma, o.out, cv::COLOR_YUV2RGB_NV21);
    });

}  // namespace
}  // namespace zarn::bench
