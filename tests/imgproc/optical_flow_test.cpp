/*
 * Tests a pyramid-based point tracker from the inside out. The levels that preprocessing builds
 * are compared with a plain filter, then the tracker with a plain one that reads the same levels
 * from the handle, and last come known shifts, lost points and bad calls. A handle is made once
 * for a frame size, preprocessed for each pair of frames and then tracked; tracking before that is
 * refused. What a handle keeps from one pair must not show in the next, so several tests reuse
 * one.
 */
#include <climits>
#include <cmath>
#include <random>

#include <gmock/gmock.h>

#include "imgproc/nti_optical_flow.h"
#include "imgproc/nti_optical_flow_handle.h"
#include "ntiBase/nti_flow_sums.h"
#include "support/log_capture.h"
#include "support/test_image.h"

namespace zarn::test {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr ntiTermCriteria kCriteria{kNtiTermBoth, 20, 0.03f};

using Handle = std::unique_ptr<ntiOpticalFlowHandle, decltype(&ntiOpticalFlowUnInitV1)>;

// Refused parameters give an empty Handle, which tests as false; unique_ptr does not call its
// deleter on null.
Handle makeHandle(VSize size, int maxLevel, int flags = 0, ntiTermCriteria criteria = kCriteria) {
    return {ntiOpticalFlowInitV1(size.width, size.height, maxLevel, &criteria, flags, nullptr),
            ntiOpticalFlowUnInitV1};
}

int preProcess(const Handle& handle, const VImage& previous, const VImage& next) {
    return ntiOpticalFlowPreProcess(handle.get(), &previous, &next, 0, previous.height);
}

/// Waves of many lengths and directions, moved by `shift`.
TestImage waves(VSize size, VPointF shift = {}) {
    TestImage image(size, kVIFormatGray, 3, 1);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            // Shifting the formula and not the pixels gives exact fractional shifts without
            // resampling. The amplitudes add up to 35 + 35 + 25 + 30 = 125, so the values stay
            // between 3 and 253 and fit a byte.
            const float u = x - shift.x, v = y - shift.y;
            rowsOf(image)[y][x] = std::lround(
                128 + 35 * std::sin(0.021f * u + 0.008f * v) +
                35 * std::sin(0.027f * v - 0.01f * u) +
                25 * std::sin(0.09f * u) * std::sin(0.08f * v) +
                15 * (std::sin(0.37f * u + 0.1f * v) + std::sin(0.41f * v - 0.13f * u)));
        }
    }
    return image;
}

struct Tracks {
    std::vector<VPointF> points;
    std::vector<uint8_t> status;
    std::vector<float> error;
};

Tracks track(const Handle& handle, const std::vector<VPointF>& from, VSize half = {8, 8},
             std::vector<VPointF> estimates = {}) {
    // The points go in as starting estimates and come out as results. Status 9 and error -1 are
    // marks that show which entries the tracker left alone.
    estimates.resize(from.size());
    Tracks tracks{estimates, std::vector<uint8_t>(from.size(), 9),
                  std::vector<float>(from.size(), -1)};
    EXPECT_EQ(ntiOpticalFlowPyrLK_u8c1(handle.get(), from.data(), tracks.points.data(), from.size(),
                                       half.width, half.height, tracks.status.data(),
                                       tracks.error.data()),
              0);
    return tracks;
}

// ---- Pyramids ----------------------------------------------------------------------------------

void expectHalved(Rows<const uint8_t> fine, Rows<const uint8_t> coarse) {
    ASSERT_EQ(coarse.width(), fine.width() / 2);
    ASSERT_EQ(coarse.height(), fine.height() / 2);
    constexpr int kWeights[] = {1, 4, 6, 4, 1};
    // Mirrors around the border sample: -1 reads 1 and -2 reads 2. The largest index asked for is
    // 2 * half, which reads 2 * half - 2 even where that sample exists. With a width of 35, half
    // is 17, so column 34 is replaced by 32 and has no influence.
    const auto mirror = [](int i, int half) { return i == 2 * half ? i - 2 : std::abs(i); };
    for (int y = 0; y < coarse.height(); ++y) {
        for (int x = 0; x < coarse.width(); ++x) {
            // The weights add up to 256, so 128 rounds to nearest.
            int sum = 128;
            for (int i = 0; i < 25; ++i) {
                sum += kWeights[i / 5] * kWeights[i % 5] *
                       fine[mirror(2 * y - 2 + i / 5, coarse.height())]
                           [mirror(2 * x - 2 + i % 5, coarse.width())];
            }
            ASSERT_EQ(coarse[y][x], sum >> 8) << x << ", " << y << " of width " << coarse.width();
        }
    }
}

TEST(FlowPyramid, MatchesTheFormulaFrameAfterFrame) {
    for (const VSize size : {VSize{8, 8}, {35, 9}, {65, 23}, {131, 14}, {1026, 8}, {2101, 11}}) {
        const Handle handle = makeHandle(size, 2);
        unsigned seed = 0;
        forEachIsa([&] {
            // New seeds on each pass: with the same frames, levels left over from the pass before
            // would look correct.
            const TestImage previous = TestImage(size, kVIFormatGray, 5, 1).randomize(++seed);
            const TestImage next = TestImage(size, kVIFormatGray, 5, 3).randomize(++seed);
            ASSERT_EQ(preProcess(handle, previous, next), 0);
            const ntiFlowLevel* levels = handle->levels;
            expectHalved(rowsOf(previous), levels[1].previousRows());
            expectHalved(rowsOf(next), levels[1].nextRows());
            expectHalved(levels[1].previousRows(), levels[2].previousRows());
            expectHalved(levels[1].nextRows(), levels[2].nextRows());
        });
    }
}

TEST(FlowPyramid, RebuildsOnlyTheWidenedBandOfTheFramesNotKept) {
    using Band = std::pair<int, int>;
    // The expected bands agree with widening the asked rows by 8 on both sides, moving both ends
    // up to a multiple of 4 and halving: 101 to 201 becomes 93 to 209, then 96 to 212, then 48 to
    // 106. An empty pair means that no row may change.
    const struct {
        int flags;
        Band asked, previous, next;  // the last two in rows of level 1
    } cases[] = {
        {0, {100, 200}, {46, 104}, {46, 104}},  {kNtiFlowKeepPrevious, {101, 201}, {}, {48, 106}},
        {kNtiFlowKeepNext, {0, 5}, {0, 8}, {}}, {0, {INT_MIN, INT_MAX}, {0, 120}, {0, 120}},
        {0, {INT_MAX, INT_MIN}, {}, {}},
    };
    const TestImage white({8, 240}, kVIFormatGray);
    fillRows(rowsOf(white), 255);
    for (const auto& [flags, asked, previous, next] : cases) {
        const Handle handle = makeHandle(white.size(), 1, flags);
        const ntiFlowLevel& level = handle->levels[1];
        // White frames over zeroed levels: a 255 marks a rebuilt row, a 0 an untouched one.
        fillRows(level.previousRows(), 0);
        fillRows(level.nextRows(), 0);
        ASSERT_EQ(ntiOpticalFlowPreProcess(handle.get(), &white, &white, asked.first, asked.second),
                  0);
        for (int y = 0; y < level.size.height; ++y) {
            ASSERT_EQ(level.previousRows()[y][1],
                      y >= previous.first && y < previous.second ? 255 : 0);
            ASSERT_EQ(level.nextRows()[y][1], y >= next.first && y < next.second ? 255 : 0);
        }
    }
}

TEST(FlowHandle, RefusesWhatItCannotBuildAPyramidOf) {
    LogCapture log;
    // Four halvings leave 2 pixels of 32, which is accepted, but 1 pixel of 31, which is not.
    EXPECT_TRUE(makeHandle({32, 32}, 4));
    EXPECT_TRUE(makeHandle({1, 1}, 0));
    for (const VSize size : {VSize{31, 32}, {32, 31}, {-64, 64}, {INT_MAX, INT_MAX}}) {
        EXPECT_FALSE(makeHandle(size, 4));
    }
    EXPECT_FALSE(makeHandle({32, 32}, -1));
    EXPECT_FALSE(makeHandle({32, 32}, INT_MAX));
    EXPECT_FALSE(makeHandle({32, 32}, 1, 0, {0, 20, 1}));
    EXPECT_FALSE(makeHandle({32, 32}, 1, 0, {4, 20, 1}));
    EXPECT_FALSE(ntiOpticalFlowInitV1(32, 32, 1, nullptr, 0, nullptr));
    EXPECT_EQ(ntiOpticalFlowUnInitV1(nullptr), 3);

    const Handle handle = makeHandle({32, 32}, 2);
    const TestImage good({32, 32}, kVIFormatNV21);
    // A wrong height, a stride that differs from the other frame's, and no pixels. The stride of
    // 40 is valid by itself, but the two frames must share one.
    for (const VImage& bad : {VImage{kVIFormatGray, 32, 31, {good.data[0]}, {32}},
                              VImage{kVIFormatGray, 32, 32, {good.data[0]}, {40}},
                              VImage{kVIFormatGray, 32, 32, {}, {32}}}) {
        EXPECT_EQ(preProcess(handle, good, bad), 3);
        EXPECT_EQ(preProcess(handle, bad, good), 3);
    }
    EXPECT_EQ(ntiOpticalFlowPreProcess(handle.get(), &good, nullptr, 0, 32), 3);
    EXPECT_THAT(log.take(), HasSubstr("ntiOpticalFlowPreProcess: invalid param, handle="));
    EXPECT_EQ(preProcess(handle, good, good), 0);
}

// ---- The tracker against a plain one -----------------------------------------------------------

struct PlainSums {
    int64_t bx = 0, by = 0, xx = 0, xy = 0, yy = 0;
    float error = 0;
};

/// The sums over `box` of the previous frame, whose samples lie (qx, qy) / 256 before it.
PlainSums plainSums(const ntiFlowLevel& level, VRect box, int qx, int qy) {
    const Rows<uint8_t> p = level.previousRows(), n = level.nextRows();
    PlainSums sums;
    for (int y = box.top; y < box.bottom; ++y) {
        for (int x = box.left; x < box.right; ++x) {
            const auto dx = [&](int row) { return p[row][x + 1] - p[row][x - 1]; };
            const auto dy = [&](int column) { return p[y + 1][column] - p[y - 1][column]; };
            // The weights 3, 10, 3 over a distance of two pixels add up to 32, so the shift by 5
            // leaves the slope per pixel. It ranges from -128 to 127, because -4080 >> 5 rounds
            // down.
            const int ix = (3 * dx(y - 1) + 10 * dx(y) + 3 * dx(y + 1)) >> 5;
            const int iy = (3 * dy(x - 1) + 10 * dy(x) + 3 * dy(x + 1)) >> 5;
            // The position in the next frame, as whole pixels and 256ths. For x = 10 and qx = -640
            // it is 3200 / 256, pixel 12 and 128 parts. The box must keep the dividend from going
            // negative, since std::div truncates towards zero.
            const auto [jx, fx] = std::div(256 * x - qx, 256);
            const auto [jy, fy] = std::div(256 * y - qy, 256);
            const int h = (256 - fx) * ((256 - fy) * n[jy][jx] + fy * n[jy + 1][jx]) +
                          fx * ((256 - fy) * n[jy][jx + 1] + fy * n[jy + 1][jx + 1]);
            // Columns in whole groups of eight are rounded more coarsely than the rest, and
            // bit-exact results depend on the split. For h = 1000000 a grouped column uses 8 * 488
            // = 3904, a remaining one 3906. A box 17 wide has one remaining column.
            const bool grouped = x - box.left < widthOf(box) / 8 * 8;
            const int diff = grouped ? 8 * (32 * p[y][x] - h / 2048) : 256 * p[y][x] - h / 256;
            // The reported error compares the same position in both frames, without the
            // displacement.
            const float unmoved = (p[y][x] - n[y][x]) / 16384.0f;
            sums = {sums.bx + diff * ix, sums.by + diff * iy, sums.xx + ix * ix,
                    sums.xy + ix * iy,   sums.yy + iy * iy,   sums.error + unmoved * unmoved};
        }
    }
    return sums;
}

// Refines g on one level by repeated least-squares steps and gives false when the point is lost.
// `error` is that of the last window examined. On a loss g may already have moved, so the caller
// must drop it.
bool plainLevel(const ntiFlowLevel& level, float bound, VSize half, int maxCount, float epsilon,
                VPointF p, VPointF& g, float& error) {
    const auto [w, h] = level.size;
    // One pixel more than the window on either side, because the slopes read their neighbours. For
    // p.x = 50 and a half width of 8 this is 41 to 60, and the box inside covers the 17 columns
    // from 42 to 58.
    const int x0 = std::max(int(p.x) - half.width - 1, 0);
    const int x1 = std::min(int(p.x) + half.width + 2, w);
    const int y0 = std::max(int(p.y) - half.height - 1, 0);
    const int y1 = std::min(int(p.y) + half.height + 2, h);
    VPointF before{};
    for (int k = 0; k < maxCount; ++k) {
        const int qx = 256 * (p.x - g.x), qy = 256 * (p.y - g.y);
        // Clipped a second time so that the samples, moved by q, stay inside the next frame: x *
        // 256 - qx is at least 0, and jx + 1 is at most w - 1.
        const VRect box{std::max<int>(std::ceil(qx / 256.0), x0 + 1),
                        std::max<int>(std::ceil(qy / 256.0), y0 + 1),
                        std::min<int>(std::floor((256 * w - 1 + qx) / 256.0), x1 - 1),
                        std::min<int>(std::floor((256 * h - 1 + qy) / 256.0), y1 - 1)};
        const PlainSums sums = plainSums(level, box, qx, qy);
        // The integer sums become floats before the products are formed; computing det in integers
        // would round differently and break the exact match.
        const float bx = sums.bx, by = sums.by, xx = sums.xx, xy = sums.xy, yy = sums.yy;
        const float det = xx * yy - xy * xy;
        // A flat window, or one clipped to nothing, has a determinant of 0 and gives no direction
        // to move in.
        if (det < 1.1920929e-07f) {
            return false;
        }
        error = std::sqrt(sums.error);
        const float invDet = 1 / (256 * det);
        const VPointF d{invDet * (yy * bx - xy * by), invDet * (xx * by - xy * bx)};
        // A step that leads too far is discarded, but the point keeps its last position and still
        // counts as tracked.
        if (std::abs(g.x + d.x - p.x) > bound || std::abs(g.y + d.y - p.y) > bound) {
            break;
        }
        g = {g.x + d.x, g.y + d.y};
        if (d.x * d.x + d.y * d.y < epsilon * epsilon) {
            break;
        }
        // Two steps that nearly cancel mean that the point swings between two places; taking back
        // half of the last one settles it in the middle. In the first round there is no earlier
        // step, and `before` is still zero, hence k > 0.
        if (k > 0 && std::abs(d.x + before.x) < 0.01f && std::abs(d.y + before.y) < 0.01f) {
            g = {g.x - d.x / 2, g.y - d.y / 2};
            break;
        }
        before = d;
    }
    return true;
}

TEST(FlowTracker, MatchesAPlainTrackerBitForBit) {
    constexpr VSize kSize{101, 75};
    const struct {
        VSize half;
        int maxLevel, flags;
        ntiTermCriteria criteria;
        // A limit that the criteria type leaves out is replaced: without a count it is 100 rounds,
        // without an epsilon the threshold is 0.
        int maxCount;  // in effect
        float epsilon;
        bool noise;
    } cases[] = {
        {{8, 8}, 4, 0, kCriteria, 20, 0.03f, false},
        {{8, 8}, 2, 8, kCriteria, 20, 0.03f, true},
        {{2, 3}, 1, kNtiFlowUseEstimates, {kNtiTermCount, 7, 0.5f}, 7, 0, true},
        {{5, 2}, 0, kNtiFlowUseEstimates, {kNtiTermEpsilon, 1, 0.01f}, 100, 0.01f, false},
        {{21, 4}, 2, 0, kCriteria, 20, 0.03f, false},
    };
    std::mt19937 random(1);
    const auto within = [&](int low, int high) {
        return low + random() % (97 * (high - low)) / 97.f;
    };
    for (const auto& c : cases) {
        TestImage previous = waves(kSize), next = waves(kSize, {2.7f, -1.4f});
        if (c.noise) {
            previous.randomize(1);
            next.randomize(2);
        }
        std::vector<VPointF> from, starts;
        for (int i = 0; i < 80; ++i) {
            from.push_back({within(-12, kSize.width + 12), within(-12, kSize.height + 12)});
            // Without the flag the tracker starts at the point itself, so the estimates have to
            // equal it for the reference to agree.
            const float reach = c.flags & kNtiFlowUseEstimates ? 1 : 0;
            starts.push_back(
                {from[i].x + reach * within(-6, 6), from[i].y + reach * within(-6, 6)});
        }
        const Handle handle = makeHandle(kSize, c.maxLevel, c.flags, c.criteria);
        ASSERT_EQ(preProcess(handle, previous, next), 0);

        forEachIsa([&] {
            const Tracks tracks = track(handle, from, c.half, starts);
            for (size_t i = 0; i < from.size(); ++i) {
                // Halved once more than the coarsest level needs, because the loop doubles g on
                // entering a level. For maxLevel 4 that is 1/32 here and 1/16 on level 4.
                VPointF g{starts[i].x / (2 << c.maxLevel), starts[i].y / (2 << c.maxLevel)};
                float error = 0;
                bool tracked = true;
                for (int l = c.maxLevel; l >= 0 && tracked; --l) {
                    g = {2 * g.x, 2 * g.y};
                    tracked = plainLevel(handle->levels[l], 5 << l, c.half, c.maxCount, c.epsilon,
                                         {from[i].x / (1 << l), from[i].y / (1 << l)}, g, error);
                }
                SCOPED_TRACE(testing::Message() << "point " << i << ", half " << c.half.width);
                ASSERT_EQ(tracks.status[i], tracked);
                ASSERT_EQ(tracks.points[i].x, tracked ? g.x : starts[i].x);
                ASSERT_EQ(tracks.points[i].y, tracked ? g.y : starts[i].y);
                ASSERT_EQ(tracks.error[i], tracked ? error : -1);
            }
        });
    }
}

TEST(FlowTracker, SumsOfTheHarshestWindowsDoNotOverflow) {
    for (const VSize size : {VSize{17, 17}, {129, 1100}}) {
        // One extra row and column, since interpolation also reads the next sample. A difference
        // of 255 * 256 = 65280 and a slope of -128 take even 17 x 17 pixels past 32 bits, and the
        // large window does the same to the sums of squared slopes.
        const int stride = size.width + 1, pixels = size.width * size.height;
        const std::vector<uint8_t> white(stride * (size.height + 1), 255), black(white.size(), 0);
        const std::vector<ntiGradient> steepest(pixels, {-128, 127});
        const ntiFlowWindow window{white.data(), black.data(),
                                   stride,       {steepest.data(), size.width, size.height},
                                   100,          256};
        forEachIsa([&] {
            int64_t bx = 0, by = 0;
            ntiGradientMatrix g;
            ntiIcmCalc_Bx_By_Gxx_Gxy_Gyy(window, &bx, &by, &g);
            const int64_t n = pixels;
            EXPECT_THAT((std::array{bx, by, g.xx, g.xy, g.yy}),
                        ElementsAre(n * 65280 * -128, n * 65280 * 127, n * 128 * 128,
                                    n * -128 * 127, n * 127 * 127));
        });
    }
}

// ---- The tracker's behaviour -------------------------------------------------------------------

TEST(FlowTracker, RecoversAShiftWithOneHandleForFrameAfterFrame) {
    constexpr VSize kSize{320, 240};
    const std::vector<VPointF> from{{100, 90},  {160.5f, 120.25f}, {210, 100},
                                    {120, 150}, {200, 160},        {150, 80}};
    const TestImage previous = waves(kSize);
    const Handle handle = makeHandle(kSize, 4);
    for (const VPointF shift : {VPointF{0, 0}, {0.4f, -0.7f}, {-3.25f, 4.5f}, {30, -12}}) {
        const TestImage next = waves(kSize, shift);
        ASSERT_EQ(preProcess(handle, previous, next), 0);
        const Tracks tracks = track(handle, from);
        // Equal frames must leave the points exactly where they were.
        const float tolerance = shift.x == 0 ? 0 : std::abs(shift.x) < 5 ? 0.06f : 0.5f;
        EXPECT_THAT(tracks.status, Each(1));
        for (size_t i = 0; i < from.size(); ++i) {
            EXPECT_NEAR(tracks.points[i].x, from[i].x + shift.x, tolerance);
            EXPECT_NEAR(tracks.points[i].y, from[i].y + shift.y, tolerance);
        }
    }
}

TEST(FlowTracker, TheBoundOfLevelFourIsEightyOfItsPixels) {
    // A blob that has moved so far that every finer level is beyond its own bound.
    constexpr VSize kSize{1600, 64};
    const auto blobAt = [&](int x) {
        const TestImage image(kSize, kVIFormatGray);
        // The tracked point (80, 24) is a corner of the blob, so its window has slopes in both
        // directions.
        fillRows(rowsOf(image).window(x, 0, 48, 24), 255);
        return image;
    };
    const Handle handle = makeHandle(kSize, 4, kNtiFlowUseEstimates);
    for (const auto& [levelShift, refined] : {std::pair{78, true}, {82, false}}) {
        // On level 4 the start lies half a pixel past the target, at 78.5 or 82.5 from the point.
        // The bound there is 80: the first case may still step to the target, the second has its
        // step discarded and stays. On level 3 the distance is twice that against a bound of 40,
        // so no finer level can help.
        const int target = 80 + 16 * levelShift;
        const TestImage previous = blobAt(80), next = blobAt(target);
        ASSERT_EQ(preProcess(handle, previous, next), 0);
        const float start = target + 8;
        // Six copies, because five usable points are left unrefined, as the next test shows.
        const Tracks tracks = track(handle, {6, {80, 24}}, {8, 8}, {6, {start, 24}});
        ASSERT_THAT(tracks.status, Each(1));
        EXPECT_NEAR(tracks.points[0].x, refined ? target : start, 1);
    }
}

TEST(FlowTracker, LosesWildPointsAndStopsWhenSixAreOutOfReach) {
    const TestImage previous = waves({64, 64}), next = waves({64, 64}, {1, 0});
    const Handle handle = makeHandle({64, 64}, 1, kNtiFlowUseEstimates);
    ASSERT_EQ(preProcess(handle, previous, next), 0);
    // NaN, infinity and 1e30 fit no int, so such points must be dropped before a pixel index is
    // formed from them.
    std::vector<VPointF> from{{NAN, 30}, {30, INFINITY}, {-1e30f, 30}, {30, 30}, {30, 30}};
    std::vector<VPointF> starts{{30, 30}, {30, 30}, {30, 30}, {NAN, 30}, {30, 1e30f}};

    from.resize(10, {30, 30});
    starts.resize(10, {30, 30});
    Tracks tracks = track(handle, from, {8, 8}, starts);
    // Five usable points report status 1 but stay at 30 although the frame moved by 1. With a
    // sixth one added below, the same points are refined to 31.
    EXPECT_THAT(tracks.status, ElementsAre(0, 0, 0, 0, 0, 1, 1, 1, 1, 1));
    EXPECT_EQ(tracks.points[5].x, 30);

    from.push_back({30, 30});
    starts.push_back({30, 30});
    tracks = track(handle, from, {8, 8}, starts);
    EXPECT_NEAR(tracks.points[5].x, 31, 0.1);
}

TEST(FlowTracker, RefusesBadCallsAndWritesNothing) {
    LogCapture log;
    const TestImage frame = waves({32, 32});
    const Handle handle = makeHandle(frame.size(), 1);
    const VPointF from{9, 9};
    VPointF to{-1, -1};
    uint8_t status = 9;
    const auto call = [&](const Handle& h, VPointF* out, int count, VSize half) {
        return ntiOpticalFlowPyrLK_u8c1(h.get(), &from, out, count, half.width, half.height,
                                        &status, nullptr);
    };

    // The order matters: this call has to come before preprocessing.
    EXPECT_EQ(call(handle, &to, 1, {8, 8}), 3);
    ASSERT_EQ(preProcess(handle, frame, frame), 0);
    EXPECT_EQ(call(makeHandle({}, 1), &to, 1, {8, 8}), 0);
    EXPECT_EQ(call(handle, &to, 0, {8, 8}), 0);
    EXPECT_EQ(call(handle, nullptr, 1, {8, 8}), -1);
    EXPECT_EQ(call(handle, &to, 1, {1, 8}), -2);
    EXPECT_EQ(call(handle, &to, 1, {8, 1}), -2);
    // This handle has not been preprocessed either, yet the answer is -2 and not 3, so the flags
    // are judged first.
    EXPECT_EQ(call(makeHandle(frame.size(), 1, 16), &to, 1, {8, 8}), -2);
    EXPECT_EQ(call(handle, &to, 1, {INT_MAX, INT_MAX}), -5);

    EXPECT_THAT(log.take(), HasSubstr("invalid win size, s32WinSizeH=1, s32WinSizeV=8"));
    EXPECT_EQ(status, 9);
    EXPECT_EQ(to.x, -1);
}

}  // namespace
}  // namespace zarn::test
