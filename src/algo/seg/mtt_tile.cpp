/*
 * Carries pixels between masks of the whole frame and one tile at the network's size.
 * sampleUnion() reads a tile out of two masks to guide the network; markSoftEdge() and
 * composeMatte() then build a matte, which pasteMatte() writes back into a whole mask. Polarity
 * flips on the way: the masks are dark on the subject, the guide is bright, and composeMatte()
 * returns to dark. Scaling runs on index tables that nearestPixels() builds and Sampler reads.
 */
#include "algo/seg/mtt_tile.h"

#include <cmath>
#include <vector>

#include "algo/base/pixel_loops.h"
#include "base/numeric.h"

namespace zarn::mtt {
namespace {

constexpr uint8_t kSoftAlphaMin = 6;
constexpr uint8_t kSoftAlphaMax = 249;

using Indices = std::vector<int>;

/// The pixels nearest to `count` places that lie `step` apart from `first` on, along an axis of
/// `length` pixels.
Indices nearestPixels(int count, float first, float step, int length) {
    Indices indices(count);
    vectorised([=, out = indices.data()] {
        for (int i = 0; i < count; ++i) {
            const float place = std::fma(step, static_cast<float>(i), first);
            // Four places 0.5 apart from 0 on an axis of 2 pixels round to 0, 1, 1 and 2; the
            // clamp brings the last back to 1, inside the image.
            out[i] = std::clamp(saturate<int>(std::round(place)), 0, length - 1);
        }
    });
    return indices;
}

/// An image seen through a table of columns and one of rows.
class Sampler {
public:
    Sampler(const VImage& image, Indices columns, Indices rows)
        : mImage(rowsOf(image)),
          mColumns(std::move(columns)),
          mRows(std::move(rows)),
          mLine(mColumns.size()) {}

    /// Valid until the next call. An enlargement repeats its rows, which then cost nothing.
    const uint8_t* row(int y) {
        // mLineRow starts at -1, which no clamped index equals, so the first call fills the line.
        if (mRows[y] != mLineRow) {
            mLineRow = mRows[y];
            std::ranges::transform(mColumns, mLine.begin(),
                                   [from = mImage.row(mLineRow)](int x) { return from[x]; });
        }
        return mLine.data();
    }

private:
    Rows<const uint8_t> mImage;
    Indices mColumns;
    Indices mRows;
    // Sized from mColumns, so it must stay declared after it.
    std::vector<uint8_t> mLine;
    int mLineRow = -1;  ///< the image's row that mLine was taken from
};

Sampler scaledTo(const MaskWindow& window, VSize size) {
    const auto [left, top, right, bottom] = window.rect;
    return {window.mask,
            nearestPixels(size.width, left, (right - left) / size.width, window.mask.width),
            nearestPixels(size.height, top, (bottom - top) / size.height, window.mask.height)};
}

float scaleEdge(int edge, int maskLength, int frameLength) {
    // The cast comes first, so the product is a float and cannot overflow an int. Edge 300 of a
    // frame 1200 wide lies at 100 in a mask 400 wide.
    return static_cast<float>(edge) * maskLength / frameLength;
}

}  // namespace

MaskWindow::MaskWindow(const VImage& wholeMask, const VRect& tile, VSize frame)
    : mask(wholeMask),
      rect{scaleEdge(tile.left, mask.width, frame.width),
           scaleEdge(tile.top, mask.height, frame.height),
           scaleEdge(tile.right, mask.width, frame.width),
           scaleEdge(tile.bottom, mask.height, frame.height)} {}

void sampleUnion(const MaskWindow& body, const MaskWindow& hair, const VImage& guide) {
    Sampler bodyRows = scaledTo(body, guide.size());
    Sampler hairRows = scaledTo(hair, guide.size());
    const Rows<uint8_t> rows = rowsOf(guide);
    for (int y = 0; y < rows.height(); ++y) {
        vectorised([a = bodyRows.row(y), b = hairRows.row(y), out = rows[y]] {
            for (size_t x = 0; x < out.size(); ++x) {
                // The subject is dark, so the minimum is the union: body 200 and hair 30 give 30,
                // written as 225.
                out[x] = UINT8_MAX - std::min(a[x], b[x]);
            }
        });
    }
}

// Both bounds belong to the band: 6 and 249 give 1, 5 and 250 give 0.
void markSoftEdge(Rows<const uint8_t> alpha, Rows<uint8_t> band) {
    transformRows(alpha, band, [](uint8_t a) { return a >= kSoftAlphaMin && a <= kSoftAlphaMax; });
}

void composeMatte(Rows<const uint8_t> alpha, Rows<const uint8_t> trimap,
                  Rows<const uint8_t> nearEdge, Rows<uint8_t> matte) {
    for (int y = 0; y < matte.height(); ++y) {
        vectorised([a = alpha.row(y), t = trimap.row(y), near = nearEdge.row(y), out = matte[y]] {
            for (size_t x = 0; x < out.size(); ++x) {
                const uint8_t fine = a[x];
                const uint8_t coarse = t[x];
                out[x] = UINT8_MAX - (near[x] != 0 ? fine : coarse);
            }
        });
    }
}

void pasteMatte(const VImage& matte, const MaskWindow& whole) {
    const auto [left, top, right, bottom] = whole.rect;
    // Rounds outwards to whole pixels. A window from 10.5 to 20.5 touches the 11 columns 10 to 20;
    // a matte 100 wide is read in steps of 10, so the last column asks for 100 and is clamped to
    // 99.
    const VRect touched{saturate<int>(std::floor(left)), saturate<int>(std::floor(top)),
                        saturate<int>(std::ceil(right)), saturate<int>(std::ceil(bottom))};
    const Rows<uint8_t> target = rowsOf(crop(whole.mask, touched));
    Sampler scaled(matte,
                   nearestPixels(target.width(), 0, matte.width / (right - left), matte.width),
                   nearestPixels(target.height(), 0, matte.height / (bottom - top), matte.height));
    for (int y = 0; y < target.height(); ++y) {
        std::copy_n(scaled.row(y), target.width(), target.row(y));
    }
}

}  // namespace zarn::mtt
