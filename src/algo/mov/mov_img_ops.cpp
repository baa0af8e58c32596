/*
 * Turns an image into grey at the size of its destination. Gray and NV images go straight to
 * `resizeGray`, which copies, averages blocks or calls the bilinear resize, depending on the two
 * sizes. Colour images are converted first: as a whole when one size is exactly 1, 2 or 4 times
 * the other, else one row at a time as the resize asks for them.
 */
#include "algo/mov/mov_img_ops.h"

#include "base/dispatch.h"
#include "image/image.h"
#include "imgproc/nti_resize.h"
#include "imgproc/olmu_cv.h"

namespace zarn {
namespace {

// BT.601 in units of 2^-21. They add up to less than 1, so no grey exceeds 255.
constexpr uint32_t kRedWeight = 627048;
constexpr uint32_t kGreenWeight = 1231028;
constexpr uint32_t kBlueWeight = 239075;
// The weights add up to 2^21 - 1. Even for white, the sum plus the rounding half stays near 5.4e8,
// well within 32 bits.
constexpr int kWeightBits = 21;

/// Fills `gray` from the rows of `src` that start at `top`.
void convertToGray(const VImage& src, int top, Rows<uint8_t> gray) {
    const bool isBgr = src.format == kVIFormatB8G8R8;
    // Green is the middle byte in both orders, so just the outer weights swap. Any format but
    // B8G8R8 is read as R8G8B8; the caller has to rule out the rest.
    const uint32_t first = isBgr ? kBlueWeight : kRedWeight;
    const uint32_t last = isBgr ? kRedWeight : kBlueWeight;
    vectorised([=, colour = rowsOf(src).band(top, gray.height()), width = gray.width()] {
        for (int y = 0; y < gray.height(); ++y) {
            const uint8_t* in = colour.row(y);
            uint8_t* out = gray.row(y);
            for (int x = 0; x < width; ++x) {
                const uint32_t sum =
                    in[3 * x] * first + in[3 * x + 1] * kGreenWeight + in[3 * x + 2] * last;
                // Adding half a unit rounds to the nearest level: pure red gives 76.2 and is
                // stored as 76.
                out[x] = (sum + (1u << (kWeightBits - 1))) >> kWeightBits;
            }
        }
    });
}

/// The mean of the square block at `corner`, rounded at each halving.
template <int kSide>
uint8_t blockMean(const uint8_t* corner, ptrdiff_t stride) {
    if constexpr (kSide == 1) {
        return *corner;
    } else {
        constexpr int kHalf = kSide / 2;
        const uint8_t* below = corner + kHalf * stride;
        // Rounding up can happen at each stage. In a 4 x 4 block, two quarters with sum 2 and two
        // with sum 0 have means 1, 1, 0, 0, and (2 + 2) >> 2 gives 1, though the true mean is
        // 0.25.
        return (blockMean<kHalf>(corner, stride) + blockMean<kHalf>(corner + kHalf, stride) +
                blockMean<kHalf>(below, stride) + blockMean<kHalf>(below + kHalf, stride) + 2) >>
               2;
    }
}

template <int kFactor>
void shrink(Rows<const uint8_t> src, Rows<uint8_t> dst) {
    vectorised([=, width = dst.width(), stride = src.stride()] {
        for (int y = 0; y < dst.height(); ++y) {
            const uint8_t* in = src.row(kFactor * y);
            // Promises the compiler that output and source do not overlap, so the two images must
            // not share pixels.
            uint8_t* __restrict out = dst.row(y);
            for (int x = 0; x < width; ++x) {
                out[x] = blockMean<kFactor>(in + kFactor * x, stride);
            }
        }
    });
}

// Both sides must match exactly: 641 x 480 is not twice 320 x 240 and takes the bilinear path.
bool isLargerBy(int factor, const VImage& large, const VImage& small) {
    return large.size() == VSize{factor * small.width, factor * small.height};
}

/// These ratios have kernels and roundings of their own, which need the whole source.
bool haveExactRatio(const VImage& a, const VImage& b) {
    return std::ranges::any_of(std::array{1, 2, 4}, [&](int factor) {
        return isLargerBy(factor, a, b) || isLargerBy(factor, b, a);
    });
}

/// Converts only the rows that the resize reads, so that a large frame costs no memory.
int convertRowsAndResize(const VImage& src, VImage dst) {
    Image line;
    ZARN_RETURN_IF_ERROR(line.create({src.width, 1}, kVIFormatGray));
    const auto grayRow = [&](int y) {
        // Each call overwrites the same single row, so the returned pointer is good until the next
        // call.
        convertToGray(src, y, rowsOf(line));
        return rowsOf(line).row(0);
    };
    return ntiResizeBilinearFromRows(src.size(), grayRow, &dst, nullptr);
}

}  // namespace

int MMImgOps::convertAndResize(const VImage& src, const VImage& dst) {
    ZARN_LOGV("srcImg %s", imageToString(src).c_str());
    ZARN_LOGV("dstImg %s", imageToString(dst).c_str());

    // Plane 0 of an NV image is already its brightness at full size, so no conversion is needed.
    if (src.format == kVIFormatGray || isNV(src.format)) {
        return resizeGray(src, dst);
    }
    if (!isRgbOrBgr(src.format)) {
        ZARN_LOGE("unsuppoted image!");
        ZARN_LOGE("srcImg %s", imageToString(src).c_str());
        return HBXResultUnsupported;
    }
    if (!haveExactRatio(src, dst)) {
        return convertRowsAndResize(src, dst);
    }
    Image gray;
    ZARN_RETURN_IF_ERROR(gray.create(src.size(), kVIFormatGray));
    convertToGray(src, 0, rowsOf(gray));
    return resizeGray(gray, dst);
}

int MMImgOps::resizeGray(const VImage& src, const VImage& dst) {
    if (isLargerBy(1, src, dst)) {
        copyRows(rowsOf(src), rowsOf(dst));
    } else if (isLargerBy(2, src, dst)) {
        shrink<2>(rowsOf(src), rowsOf(dst));
    } else if (isLargerBy(4, src, dst)) {
        shrink<4>(rowsOf(src), rowsOf(dst));
    } else {
        ntiImage target = dst;
        return olmuResizeBilinear(&src, &target, nullptr);
    }
    return HBXResultSuccess;
}

}  // namespace zarn
