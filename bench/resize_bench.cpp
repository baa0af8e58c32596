/*
 * Compares the engine's resize and its conversion to a network input with OpenCV and, where the
 * results are comparable, with libyuv. A Resize holds one case, and its methods each return a
 * closure that owns a source and a destination picture, so painting them stays outside the
 * repeated work. resizeRow and convertRow join such closures with their peers and target ratios
 * into the rows of the two static tables. An NV21 picture is one matrix throughout, with chroma
 * starting at the row equal to the picture height.
 */
#include <libyuv/scale.h>
#include <opencv2/imgproc.hpp>

#include "algo/base/img_ops.h"
#include "imgproc/olmu_cv.h"
#include "pictures.h"

namespace zarn::bench {
namespace {

cv::Mat pictureOf(cv::Size size, int format) {
    cv::Mat picture = photo(size, format == kVIFormatGray || format == kVIFormatGrayU16 ? 1 : 3);
    if (format == kVIFormatGrayU16) {
        // Stretches 8 bits to the full 16-bit range: 255 * 257 = 65535.
        picture.convertTo(picture, CV_16U, 257);
    }
    // The other three-channel formats share the photo's bytes as they are. For BGR this merely
    // swaps the colours, not the amount of data.
    return format == kVIFormatNV21 ? toNV21(picture) : picture;
}

struct Resize {
    int format;
    cv::Size from;
    cv::Size to;

    Work ours() const {
        // The destination is a picture too, which gives it the right size, type and layout; the
        // resize then overwrites its content.
        return [*this, src = pictureOf(from, format), dst = pictureOf(to, format)] {
            const VImage in = viewOf(src, format);
            VImage out = viewOf(dst, format);
            require(olmuResizeBilinear(&in, &out, nullptr) == 0, "resize");
        };
    }

    Work openCv() const {
        return [*this, src = pictureOf(from, format), dst = pictureOf(to, format)] {
            // For NV21 these rows are the luma plane alone; for the other formats they are the
            // whole image.
            cv::resize(src.rowRange(0, from.height), dst.rowRange(0, to.height), to);
            if (format == kVIFormatNV21) {
                // As two channels, each V and U pair is one pixel, so interpolation never mixes V
                // with U. For a 640x480 target this plane is 320x240.
                cv::resize(src.rowRange(from.height, src.rows).reshape(2),
                           dst.rowRange(to.height, dst.rows).reshape(2), to / 2);
            }
        };
    }

    /// Exactly 2:1, libyuv's box filter gives our bytes: the rounded mean of each 2 x 2 block.
    bool isExactHalf() const { return from == to * 2; }

    /// libyuv resizes an NV21 image as NV12: the order of a chroma pair changes nothing.
    Work libyuv() const {
        const libyuv::FilterMode filter =
            isExactHalf() ? libyuv::kFilterBox : libyuv::kFilterBilinear;
        // The closure is mutable because a const cv::Mat would yield a const pointer from dst.ptr,
        // and libyuv writes through it.
        return
            [*this, filter, src = pictureOf(from, format), dst = pictureOf(to, format)]() mutable {
                const auto srcStride = static_cast<int>(src.step),
                           dstStride = static_cast<int>(dst.step);
                if (format == kVIFormatGray) {
                    libyuv::ScalePlane(src.data, srcStride, from.width, from.height, dst.data,
                                       dstStride, to.width, to.height, filter);
                    return;
                }
                // Both planes lie in one matrix and so share its stride; a chroma row holds width
                // / 2 pairs, as many bytes as a luma row.
                libyuv::NV12Scale(src.data, srcStride, src.ptr(from.height), srcStride, from.width,
                                  from.height, dst.data, dstStride, dst.ptr(to.height), dstStride,
                                  to.width, to.height, filter);
            };
    }
};

/// At 4:1 our NV resize takes the truncated mean of the centre of each block; no libyuv filter
/// does.
Row resizeRow(const std::string& name, Resize resize) {
    std::vector<Peer> peers{{"OpenCV", 1.0, [=] { return resize.openCv(); }}};
    // GrayU16 and RGB rows get OpenCV as their sole peer. NV21 from 1920x1080 to 480x270 is the
    // 4:1 case left out here.
    const bool libyuvHasIt = resize.format == kVIFormatGray ||
                             (resize.format == kVIFormatNV21 && resize.from != resize.to * 4);
    if (libyuvHasIt) {
        // At exactly 2:1 both sides compute the same bytes, so the target is parity; at other
        // ratios it is 1.25.
        peers.push_back(
            {"libyuv", resize.isExactHalf() ? 1.0 : 1.25, [=] { return resize.libyuv(); }});
    }
    return {"resize " + name, [=] { return resize.ours(); }, peers};
}

const Row kResizeRows[] = {
    resizeRow("Gray, 1920x1080 to 640x480", {kVIFormatGray, kFullHd, {640, 480}}),
    resizeRow("Gray, exact 2:1 from 1920x1080", {kVIFormatGray, kFullHd, kFullHd / 2}),
    resizeRow("Gray, exact 4:1 from 1920x1080", {kVIFormatGray, kFullHd, kFullHd / 4}),
    resizeRow("Gray, exact 1:2 to 1920x1080", {kVIFormatGray, kFullHd / 2, kFullHd}),
    resizeRow("Gray, exact 1:4 to 1920x1080", {kVIFormatGray, kFullHd / 4, kFullHd}),
    resizeRow("Gray, 512x512 to 1920x1080", {kVIFormatGray, {512, 512}, kFullHd}),
    resizeRow("GrayU16, 512x512 to 1920x1080", {kVIFormatGrayU16, {512, 512}, kFullHd}),
    resizeRow("NV21, 1920x1080 to 640x480", {kVIFormatNV21, kFullHd, {640, 480}}),
    resizeRow("NV21, exact 2:1 from 1920x1080", {kVIFormatNV21, kFullHd, kFullHd / 2}),
    resizeRow("NV21, exact 4:1 from 1920x1080", {kVIFormatNV21, kFullHd, kFullHd / 4}),
    resizeRow("RGB, 1920x1080 to 512x512", {kVIFormatR8G8B8, kFullHd, {512, 512}}),
    resizeRow("RGB, 1920x1080 to 224x224", {kVIFormatR8G8B8, kFullHd, {224, 224}}),
};

/// Makes a square network input from a frame. The peer is the unit U.
Row convertRow(const std::string& name, int format, int side, int rotation) {
    // The outer lambda prepares the pictures, the inner one is the repeated work.
    const auto ours = [=]() -> Work {
        return [=, src = pictureOf(kFullHd, format), dst = cv::Mat(side, side, CV_8UC3)] {
            // Despite its name this is the destination: the network's input, filled by the
            // conversion.
            const VImage input = viewOf(dst, kVIFormatR8G8B8);
            require(ImgOps::convert(input, viewOf(src, format), rotation) == 0, "convert");
        };
    };
    // The peer does the same work in each row, NV21 to 512x512 with a rotation, even where our
    // side converts BGR or makes a 224x224 image. The ratios are therefore multiples of U, not
    // like-for-like comparisons.
    return {"convert " + name, ours, {{"OpenCV (U)", 1.0, unitU}}};
}

const Row kConvertRows[] = {
    convertRow("NV21 1920x1080 to RGB 512x512, rotation 90", kVIFormatNV21, 512, 90),
    convertRow("NV21 1920x1080 to RGB 320x320, rotation 0", kVIFormatNV21, 320, 0),
    convertRow("NV21 1920x1080 to RGB 224x224, rotation 270", kVIFormatNV21, 224, 270),
    convertRow("BGR 1920x1080 to RGB 512x512, rotation 90", kVIFormatB8G8R8, 512, 90),
};

}  // namespace
}  // namespace zarn::bench
