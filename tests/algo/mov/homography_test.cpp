/*
 * Checks homography fitting and frame alignment against moves that are known in advance. Pairs
 * projects points through a chosen truth, tests spoil some of the results, and the fit is judged
 * by where it puts the corners of a 640 by 480 frame. The alignment tests call FeatureAligner in a
 * fixed order, features first, then optical flow, then the homography, because the later steps use
 * the features left by the earlier ones.
 */
#include <cmath>

#include <gmock/gmock.h>

#include "algo/mov/alignment.h"
#include "support/log_capture.h"
#include "support/motion_cases.h"

namespace zarn::test {
namespace {

using testing::HasSubstr;

constexpr Homography kTruth = {1.01, -0.03, 12, 0.025, 0.99, -7, 2e-5, -1e-5, 1};
// Finding these nine equal entries again after a call shows that the output was not written.
constexpr Homography kUntouched = {9, 9, 9, 9, 9, 9, 9, 9, 9};

// Matrices are row-major and the last row gives the divisor w, which must not be zero. With kTruth
// the corner (640, 480) has w = 1 + 0.0128 - 0.0048 = 1.008 and lands near (638.9, 480.4).
VPointF project(const Homography& h, VPointF p) {
    const double w = h[6] * p.x + h[7] * p.y + h[8];
    return {float((h[0] * p.x + h[1] * p.y + h[2]) / w),
            float((h[3] * p.x + h[4] * p.y + h[5]) / w)};
}

/// How far apart two homographies put the corners of a frame, at most.
double disagreement(const Homography& a, const Homography& b) {
    double most = 0;
    for (const VPointF corner : {VPointF{0, 0}, {640, 0}, {0, 480}, {640, 480}}) {
        const VPointF p = project(a, corner);
        const VPointF q = project(b, corner);
        most = std::max<double>(most, std::hypot(p.x - q.x, p.y - q.y));
    }
    return most;
}

struct Pairs {
    Pairs(std::vector<VPointF> points, const Homography& truth) : src(std::move(points)) {
        for (const VPointF& point : src) {
            dst.push_back(project(truth, point));
        }
    }

    // The matrix header points at h, so the fit writes straight into the returned array. It can
    // also reorder src and dst, so whoever wants to repeat a fit must copy the object first.
    Homography fit(int expectedCode = 0) {
        Homography h = kUntouched;
        ntiMat matrix{3, 3, h.data()};
        EXPECT_EQ(ntiFindHomography(src.data(), dst.data(), &matrix, src.size(), 200, 1, 0.955f),
                  expectedCode);
        return h;
    }

    std::vector<VPointF> src;
    std::vector<VPointF> dst;
};

TEST(MotionHomography, TheRandomTableIsFixedInRangeAndWrapsAround) {
    HomographyRandTable table;
    std::vector<float> values(HomographyRandTable::kSize + 2);
    std::ranges::generate(values, [&] { return table.next(); });
    EXPECT_THAT(std::span(values).first(8),
                testing::ElementsAre(0.417022f, 0.997185f, 0.720325f, 0.932557f, 0.000114f,
                                     0.128124f, 0.302333f, 0.999041f));
    EXPECT_GE(std::ranges::min(values), 0.000001f);
    EXPECT_LE(std::ranges::max(values), 0.99999f);
    EXPECT_THAT(std::span(values).last(2), testing::ElementsAre(values[0], values[1]));
}

TEST(MotionHomography, IsFoundAmongThirtyPercentOfWrongPairs) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        const auto upTo = [&](float limit) { return random() % 1000 * limit / 1000; };
        std::vector<VPointF> points(200);
        std::ranges::generate(points, [&] { return VPointF{upTo(640), upTo(480)}; });
        Pairs pairs(points, kTruth);
        for (int i = 0; i < 200; ++i) {
            // Three pairs in ten are wrong, 60 of 200. They are at least 5 pixels off in x, while
            // the good ones stray by at most 0.2 per axis, so the two groups stay apart.
            const bool isWrong = i % 10 < 3;
            pairs.dst[i].x += isWrong ? 5 + upTo(60) : upTo(0.4f) - 0.2f;
            pairs.dst[i].y += isWrong ? upTo(60) - 30 : upTo(0.4f) - 0.2f;
        }
        Pairs again = pairs;
        const Homography found = pairs.fit();
        EXPECT_LT(disagreement(found, kTruth), 0.5) << seed;
        EXPECT_EQ(again.fit(), found);
    }
}

TEST(MotionHomography, InliersMoveToTheFrontInTheirOrder) {
    const std::vector<VPointF> points = {{50, 60}, {0, 0},   {90, 7}, {11, 80},
                                         {20, 33}, {95, 99}, {40, 9}, {70, 41}};
    Pairs pairs(points, kTruth);
    pairs.dst[0].x += 9;
    pairs.dst[4].y -= 7;
    pairs.fit();
    // Pairs 0 and 4 were put 9 and 7 pixels off, so the other six fill places 0 to 5. The points
    // differ in x, so comparing x is enough to identify a pair.
    for (int place = 0; const int index : {1, 2, 3, 5, 6, 7}) {
        EXPECT_EQ(pairs.src[place].x, points[index].x);
        EXPECT_EQ(pairs.dst[place++].x, project(kTruth, points[index]).x);
    }
}

TEST(MotionHomography, FewOrDegeneratePairsGiveTheIdentityOrNothing) {
    LogCapture log;
    // An empty list fails with a code and leaves the matrix alone. Three pairs, or four on one
    // line, succeed with the identity, while five on one line also return 0 but write nothing and
    // log a message.
    EXPECT_EQ(Pairs({}, kTruth).fit(HBXResultNoMemory), kUntouched);
    EXPECT_EQ(Pairs({{0, 0}, {9, 0}, {0, 9}}, kTruth).fit(), kIdentityHomography);
    EXPECT_EQ(Pairs({{0, 1}, {0, 2}, {0, 3}, {0, 4}}, kTruth).fit(), kIdentityHomography);
    EXPECT_LT(disagreement(Pairs({{0, 0}, {600, 9}, {7, 400}, {500, 450}}, kTruth).fit(), kTruth),
              0.01);

    EXPECT_EQ(Pairs({{1, 1}, {2, 2}, {3, 3}, {5, 5}, {8, 8}}, kTruth).fit(), kUntouched);
    EXPECT_THAT(log.take(), HasSubstr("no find!"));
}

TEST(MotionHomography, AModelWhoseLastEntryIsZeroIsNotWritten) {
    // This truth maps (x, y) to (1/x, y/x) with w equal to x, so no point here may have x = 0. Its
    // last entry is 0, so it cannot be scaled to 1.
    const Pairs pairs({{1, 1}, {2, 1}, {4, 2}, {1, 4}, {2, 8}, {0.5f, 2}},
                      {0, 0, 1, 0, 1, 0, 1, 0, 0});
    Homography h = kUntouched;
    ntiMat matrix{3, 3, h.data()};
    EXPECT_EQ(solveHomography(pairs.src.data(), pairs.dst.data(), &matrix, 6), 0);
    EXPECT_EQ(h, kUntouched);
}

TEST(MotionAlignment, OnlyAMoveThatACameraCanMakeIsPlausible) {
    const struct {
        int entry;
        double value;
        bool isPlausible;
    } kCases[] = {{0, 1.5462, true}, {0, 1.55, false},      {4, -0.1, false}, {1, -1.3258, true},
                  {3, 1.4, false},   {2, 320, true},        {2, 321, false},  {2, -321, true},
                  {5, 241, false},   {5, -INFINITY, false}, {6, NAN, false},  {0, NAN, false}};
    for (const auto& c : kCases) {
        Homography h = kIdentityHomography;
        h[c.entry] = c.value;
        EXPECT_EQ(isPlausibleHomography(h, {640, 480}), c.isPlausible) << c.entry << " " << c.value;
    }
    // The diagonal is that of the identity, but the determinant 1 - 1.1 * 1.1 = -0.21 is negative,
    // so this matrix mirrors the picture.
    EXPECT_FALSE(isPlausibleHomography({1, 1.1, 0, 1.1, 1, 0, 0, 0, 1}, {640, 480}));
}

TEST(MotionAlignment, FollowsTheGroundAndNotTheSubject) {
    constexpr VSize kSize{640, 480};
    const TestImage master = photograph({}, kSize, kVIFormatGray);
    const TestImage cur =
        photograph({.shift = {30, -12}, .subject = {10, 0}, .noiseSeed = 2}, kSize, kVIFormatGray);
    FeatureAligner aligner(kSize, 1);
    ASSERT_EQ(aligner.getPreImgFeature(master), 0);
    EXPECT_EQ(aligner.features().size(), 200);
    ASSERT_EQ(aligner.useLKOpticalFlow(cur, master), 0);
    Homography found;
    ASSERT_EQ(aligner.getLKHomograpgy(found), 0);
    EXPECT_LT(disagreement(found, {1, 0, 30, 0, 1, -12, 0, 0, 1}), 0.7);
}

TEST(MotionAlignment, ACrowdOfCornersMayStandCloserButIsLostWithoutATracker) {
    constexpr VSize kTooSmallToTrack{60, 30};
    const TestImage image = TestImage(kTooSmallToTrack, kVIFormatGray).randomize();
    FeatureAligner aligner(kTooSmallToTrack, 1);
    ASSERT_EQ(aligner.getPreImgFeature(image), 0);
    EXPECT_GT(aligner.features().size(), 12);  // more than fit 16 pixels apart

    // Success does not mean that anything was tracked: even for two identical images the call
    // returns 0 and drops the features.
    ASSERT_EQ(aligner.useLKOpticalFlow(image, image), 0);
    EXPECT_TRUE(aligner.features().empty());
}

TEST(MotionAlignment, AWarpThatFailsCopies) {
    const TestImage src = TestImage({64, 48}, kVIFormatGray, 3).randomize();
    const TestImage dst(src.size(), kVIFormatGray);
    LogCapture log;
    // The matrix asks for a shift of 40 pixels, so equal bytes show that the copy was taken,
    // although the return value is still 0.
    EXPECT_EQ(warp(src, dst, {1, 0, -40, 0, 1, 0, 0, 0, 1}), 0);
    EXPECT_EQ(dst.bytes(), src.bytes());
    EXPECT_THAT(log.take(), HasSubstr("warp error! use copy"));
}

}  // namespace
}  // namespace zarn::test
