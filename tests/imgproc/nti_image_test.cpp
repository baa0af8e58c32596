/*
 * Checks how an image is measured, validated, created and freed. Plane positions are compared as
 * offsets from the start of the block, which offsetsOf computes, because addresses differ from run
 * to run. Creation reports failure through null planes in the image it returns, while the checks
 * and the freeing calls return codes.
 */
#include "imgproc/nti_image.h"

#include <gmock/gmock.h>

#include "failing_system.h"
#include "support/log_capture.h"

namespace zarn::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

/// Where the three planes start in a block; -1 for an absent one.
std::vector<ptrdiff_t> offsetsOf(const ntiImage& image, const uint8_t* block) {
    std::vector<ptrdiff_t> offsets(3);
    std::transform(image.data, image.data + 3, offsets.begin(),
                   [=](const uint8_t* plane) { return plane ? plane - block : -1; });
    return offsets;
}

TEST(NtiImage, LengthIsExactOrZero) {
    struct Case {
        int width, height, format, pad, length;
    };
    LogCapture log;
    for (const Case& c : {
             // Padding counts on both sides: 30 x 10 with 1 makes 32 x 12. NV21 at 32760 x 32760
             // has 1609826400 bytes and still fits an int, whereas 65537 * 65537 would wrap to
             // 131073, so the size must be judged before it is narrowed.
             Case{640, 480, kVIFormatNV12, 0, 460800},
             {641, 480, kVIFormatNV12, 0, 0},
             {30, 10, kVIFormatGray, 1, 32 * 12},
             {10, 10, 37, 0, 1200},
             {10, 10, 3, 0, 100},
             {4097, 4097, kVIFormatGray, 0, 16785409},  // no float holds this
             {32760, 32760, kVIFormatNV21, 0, 1609826400},
             {32760, 32760, 39, 0, 0},
             {65537, 65537, kVIFormatGray, 0, 0},  // wraps to a small length in 32 bits
             {INT32_MAX, INT32_MAX, 39, INT32_MAX, 0},
             {-4, -4, kVIFormatGray, 0, 0},
         }) {
        int width = 0, height = 0, bpp = 1;
        float factor = 1;
        EXPECT_EQ(ntiGetImageMemLen(c.width, c.height, c.format, c.pad, c.pad, &width, &height,
                                    &bpp, &factor),
                  c.length)
            << c.width << " format " << c.format;
    }
    EXPECT_THAT(log.take(), HasSubstr("even for NV12/NV21/I420/YV12, width=641, height=480"));
}

TEST(NtiImage, ChecksFollowTheFormat) {
    struct Case {
        ntiImage image;
        int check, checkPlanes;
    };
    // One byte is enough as long as the checks look at the pointers and leave the pixels alone.
    uint8_t p[1];
    LogCapture log;
    for (const Case& c : {
             // The plane check is the stricter one. ntiImageCheck passes several formats without
             // looking at their planes, as {3, 8, 8} with no data shows, so its 0 does not prove
             // that pixels can be read. Strides must cover a row: 8 pixels of R8G8B8 need 24
             // bytes, and 23 is refused.
             Case{{kVIFormatNV21, 640, 480, {p, p}, {640, 640}}, 0, 0},
             {{kVIFormatNV21, 640, 480, {p, p}, {640, 600}}, 3, 3},
             {{kVIFormatNV21, 640, 481, {p, p}, {640, 640}}, 3, 3},
             {{kVIFormatP010, 8, 8, {p, p}, {16, 15}}, 3, 3},
             {{kVIFormatI420, 8, 8, {p, p, p}, {8, 4, 4}}, 0, 0},
             {{kVIFormatI420, 8, 8, {p, p, nullptr}, {8, 4, 4}}, 3, 3},
             {{kVIFormatYUV, 8, 8, {p, p, p}, {8, 8, 4}}, 3, 3},
             {{kVIFormatR8G8B8, 8, 8, {p}, {23}}, 3, 3},
             {{kVIFormatGray, 32761, 1, {p}, {32761}}, 3, 3},
             {{39, INT32_MAX, 1, {p}, {16}}, 3, 3},
             {{3, 8, 0, {p}, {8}}, 3, 3},
             {{3, 8, 8}, 0, 3},
             {{54, 8, 8, {p}, {47}}, 0, 3},
             {{kVIFormatGrayU16, 8, 8, {p}, {17}}, 0, 3},
             {{46, 8, 8, {p, p, nullptr}, {16, 16, 16}}, 0, 3},
         }) {
        EXPECT_EQ(ntiImageCheck(&c.image), c.check) << c.image.format;
        EXPECT_EQ(ntiImageCheckPlanes(&c.image), c.checkPlanes) << c.image.format;
    }
    EXPECT_EQ(ntiImageCheck(nullptr), 3);
    EXPECT_EQ(ntiCheckStartRowEndRow(480, 0, 480), 0);
    // The end is exclusive and may equal the height, but an empty range is refused.
    EXPECT_EQ(ntiCheckStartRowEndRow(480, 10, 10), 3);
    EXPECT_EQ(ntiCheckStartRowEndRow(480, 0, 481), 3);
}

TEST(NtiImage, PaddedPlanesLieInsideTheFullImage) {
    struct Case {
        int format;
        std::vector<int> strides;
        std::vector<ptrdiff_t> full, inner;
    };
    // 10 x 4 pixels with a padding of 2 make 16 x 8.
    for (const Case& c : {
             // The inner planes start two rows and two pixels in, or one and one where chroma is
             // halved. For P010 that is 2 * 32 + 2 * 2 = 68 in the luma and 256 + 32 + 4 = 292 in
             // the chroma.
             Case{kVIFormatR8G8B8, {48, 0, 0, 0}, {0, -1, -1}, {102, -1, -1}},
             {kVIFormatP010, {32, 32, 0, 0}, {0, 256, -1}, {68, 292, -1}},
             {kVIFormatI420, {16, 8, 8, 0}, {0, 128, 160}, {34, 137, 169}},
             {46, {32, 32, 32, 0}, {0, 256, 512}, {68, 324, 580}},
         }) {
        ntiImage full;
        const ntiImage image = ntiImageCreateV2(nullptr, 10, 4, c.format, 2, 2, &full);
        EXPECT_THAT(image.stride, testing::ElementsAreArray(c.strides));
        EXPECT_EQ(offsetsOf(full, full.data[0]), c.full);
        EXPECT_EQ(offsetsOf(image, full.data[0]), c.inner);
        EXPECT_EQ(full.size(), (VSize{14, 8}));
        // `full` is the one to free, since its first plane is the start of the block; `image`
        // points inside it and dangles from here on.
        EXPECT_EQ(ntiImageFree(nullptr, &full), 0);
        EXPECT_EQ(full.data[0], nullptr);
    }
}

TEST(NtiImage, FailedCreationLeavesNoPlanes) {
    LogCapture log;
    uint8_t buffer[4000];
    // The buffer is too small for 64 * 48 * 3 / 2 = 4608 bytes, and the call must refuse it, not
    // allocate a block instead.
    ntiImage image = ntiImageCreateV1(64, 48, kVIFormatNV12, 0, 0, nullptr, buffer, sizeof buffer);
    EXPECT_THAT(log.take(), HasSubstr("invalid param: s32MemLen=4608, s32BufLen=4000"));
    EXPECT_EQ(ntiImageFreeV2(nullptr, &image), 3);
    EXPECT_EQ(ntiImageCreate(nullptr, 0, 48, kVIFormatGray).data[0], nullptr);
    EXPECT_EQ(ntiImageCreate(nullptr, 63, 48, kVIFormatNV12).data[0], nullptr);
    EXPECT_EQ(ntiImageCreate(nullptr, 8, 8, 37).format, 0);
    EXPECT_THAT(log.take(), HasSubstr("ntiImageCreateV1 returned NULL"));

    const NoMemory noMemory;
    EXPECT_EQ(ntiImageCreateV1(8, 8, kVIFormatGray, 2, 2, nullptr, nullptr, 0).data[0], nullptr);
    EXPECT_EQ(ntiImageAllocate(8, 8, kVIFormatGray).format, 0);
}

TEST(NtiImage, PlainAllocationKnowsFormatsOfItsOwn) {
    // Rows are packed without rounding: 6 * 4 = 24 bytes of luma, then two planes of 3 * 2.
    ntiImage planar = ntiImageAllocate(6, 4, kVIFormatYV12);
    EXPECT_THAT(offsetsOf(planar, planar.data[0]), ElementsAre(0, 24, 30));
    ntiImage fullChroma = ntiImageAllocate(6, 3, 50);
    EXPECT_THAT(offsetsOf(fullChroma, fullChroma.data[0]), ElementsAre(0, 18, -1));
    EXPECT_EQ(ntiImageRelease(&planar), 0);
    EXPECT_EQ(ntiImageRelease(&fullChroma), 0);
    // The first release cleared the planes, so a second one is refused and frees nothing.
    EXPECT_EQ(ntiImageRelease(&planar), 3);

    const ntiImage odd = ntiImageAllocate(6, 3, kVIFormatNV21);
    // A refused odd height comes back with its size filled in, so callers have to test the plane,
    // not the size.
    EXPECT_EQ(odd.height, 3);
    EXPECT_EQ(odd.data[0], nullptr);
    EXPECT_EQ(ntiImageAllocate(6, 4, kVIFormatP010).format, 0);
}

}  // namespace
}  // namespace zarn::test
