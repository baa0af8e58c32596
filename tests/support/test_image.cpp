/*
 * Builds images whose row gaps hold a known byte, so that stray writes between rows can be
 * detected later. Construction, random filling, comparison and the gap check all walk the planes
 * through forEachRow, which hands the visitor a row's pixels and its gap separately.
 */
#include "support/test_image.h"

#include <random>

#include <gtest/gtest.h>

namespace zarn::test {
namespace {

constexpr uint8_t kPaddingByte = 0xA5;

template <typename Visit>
void forEachRow(const VImage& image, Visit visit) {
    for (int plane = 0; plane < qel::pixelFormat(image.format).planeNum; ++plane) {
        const Rows<uint8_t> rows = rowsOf(image, plane);
        for (int y = 0; y < rows.height(); ++y) {
            // The last row gets an empty gap because its block ends with its pixels.
            const size_t padding = y + 1 < rows.height() ? rows.stride() - rows.width() : 0;
            visit(rows[y], std::span(rows.row(y) + rows.width(), padding));
        }
    }
}

}  // namespace

TestImage::TestImage(VSize size, int pixelFormat, int padding, int offset)
    : VImage{pixelFormat, size.width, size.height} {
    const qel::PixelFormat layout = qel::pixelFormat(format);
    for (int plane = 0; plane < layout.planeNum; ++plane) {
        stride[plane] = static_cast<int>(layout.rowBytes(width)) + padding;
        // Two rows of 6 bytes with padding 2 and offset 1 have stride 8 and need 1 + 2 * 8 - 2 =
        // 15 bytes; the last row spans bytes 9 to 14.
        const size_t length = offset + layout.rowCount(plane, height) * stride[plane] - padding;
        data[plane] = mBlocks.emplace_back(new uint8_t[length]()).get() + offset;
    }
    forEachRow(*this, [](auto /*row*/, auto gap) { std::ranges::fill(gap, kPaddingByte); });
}

TestImage& TestImage::randomize(unsigned seed) {
    // One generator runs on through all rows and planes, so equal seeds and layouts give equal
    // pixels, whatever the padding.
    std::mt19937 random(seed);
    forEachRow(*this, [&](auto row, auto /*gap*/) {
        std::ranges::generate(row, [&] { return static_cast<uint8_t>(random()); });
    });
    return *this;
}

std::vector<uint8_t> TestImage::bytes() const {
    std::vector<uint8_t> all;
    forEachRow(*this, [&](auto row, auto) { all.insert(all.end(), row.begin(), row.end()); });
    return all;
}

bool TestImage::paddingIsIntact() const {
    bool intact = true;
    forEachRow(*this, [&](auto /*row*/, auto gap) {
        intact &= std::ranges::count(gap, kPaddingByte) == std::ssize(gap);
    });
    return intact;
}

VImageF TestImage::api() const {
    return {0, format, width, height, {data[0], data[1]}, {stride[0], stride[1]}, {}};
}

void forEachIsa(const std::function<void()>& body) {
    for (const Isa isa : {Isa::kBaseline, Isa::kAvx2}) {
        // Relies on Isa values being ordered from the least to the most capable.
        if (isa <= bestIsa()) {
            SCOPED_TRACE(isa == Isa::kAvx2 ? "AVX2" : "baseline instruction set");
            // This global choice outlasts the call: the last set that ran stays active.
            activeIsa() = isa;
            body();
        }
    }
}

}  // namespace zarn::test
