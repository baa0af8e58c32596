/*
 * Compares the motion maps with a plain per-pixel reference, and the pyramid with a level-by-level
 * search over maps computed separately. The reference first fills the gradient and difference maps
 * together with a histogram of changes, then derives a noise level from it and uses that to cut
 * both maps and compute the motion. The results have to match exactly under forEachIsa.
 */
#include <cmath>
#include <random>

#include <gmock/gmock.h>

#include "algo/mov/motion_pyramid.h"
#include "algo/mov/mov_img_ops.h"
#include "support/motion_cases.h"

namespace zarn::test {
namespace {

struct Maps {
    explicit Maps(VSize size)
        : grad(size, kVIFormatGrayS32, 4),
          diff(size, kVIFormatGrayS16, 2),
          move(size, kVIFormatGrayFLOAT, 4) {}

    Maps(const VImage& cur, const VImage& prev, const MovConfig& cfg, float downscale)
        : Maps(cur.size()) {
        MMImgOps::calcMotionMap(cur, prev, grad, diff, move, cfg, downscale);
    }

    TestImage grad, diff, move;
};

/// The maps straight from their definition.
Maps referenceMaps(const VImage& cur, const VImage& prev, const MovConfig& cfg, float downscale) {
    const Maps maps(cur.size());
    const auto forEachPixel = [&](auto visit) {
        for (int y = 0; y < cur.height; ++y) {
            for (int x = 0; x < cur.width; ++x) {
                visit(x, y, rowsOf<int32_t>(maps.grad)[y][x], rowsOf<int16_t>(maps.diff)[y][x]);
            }
        }
    };
    std::array<int, 256> counts{};
    forEachPixel([&](int x, int y, int32_t& grad, int16_t& diff) {
        int change = 0, gx = 0, gy = 0;
        for (const int i : {0, 1}) {
            for (const int j : {0, 1}) {
                // The last column and row reuse the 2 by 2 block before them, so the image must be
                // at least 2 pixels wide and high.
                const int u = std::min(x, cur.width - 2) + i;
                const int v = std::min(y, cur.height - 2) + j;
                const int both = rowsOf(cur)[v][u] + rowsOf(prev)[v][u];
                change += rowsOf(cur)[v][u] - rowsOf(prev)[v][u];
                gx += i ? both : -both;
                gy += j ? both : -both;
            }
        }
        // The sum of four changes is at most 4 * 255 = 1020, so diff / 4 stays within the 256
        // bins.
        diff = std::abs(change);
        grad = std::min(gx * gx + gy * gy, 1040400);
        ++counts[diff / 4];
    });
    // Pixels with almost no change must not win. The noise is the commonest change from 1 to 29,
    // the lowest on a tie, and 0 if there is none. It needs the complete histogram, hence the
    // second pass.
    counts[0] = 0;
    const float noise = cfg.noiseScale * (std::max_element(&counts[0], &counts[30]) - &counts[0]);
    forEachPixel([&](int x, int y, int32_t& grad, int16_t& diff) {
        // The limits follow the units: a factor of 4 for a sum of four changes, and 4 * 4 = 16 for
        // a squared gradient.
        diff *= diff >= int(4 * std::max(noise, cfg.diffNoiseMin));
        grad *= grad >= int(16 * std::pow(std::max(noise, cfg.gradNoiseMin), 2));
        // The maps are compared byte for byte, so even reordering this float arithmetic could
        // break the match in the last bit. A zero gradient gives 0 instead of a division by zero.
        rowsOf<float>(maps.move)[y][x] =
            grad ? std::max(diff / std::sqrt(float(grad)) * downscale - cfg.moveOffset, 0.0f) : 0;
    });
    return maps;
}

TEST(MotionMap, FollowsItsDefinitionAtEveryNoiseLevel) {
    const MovConfig cfg{.moveOffset = 0.25f};
    std::mt19937 random;
    for (const VSize size : {VSize{2, 2}, {5, 4}, {33, 3}, {83, 21}}) {
        for (const int offset : {0, 3, 9, 29, 40}) {
            const TestImage prev = TestImage(size, kVIFormatGray, 1).randomize();
            const TestImage cur(size, kVIFormatGray, 6, 1);
            for (int y = 0; y < size.height; ++y) {
                std::ranges::transform(rowsOf(prev)[y], rowsOf(cur).row(y), [&](int pixel) {
                    // About one pixel in eight is random. The others change by offset or offset +
                    // 1 and wrap past 255. At offset 40 these changes lie beyond the bins searched
                    // for the noise.
                    return random() % 8 == 0 ? random() : pixel + offset + random() % 2;
                });
            }
            const Maps expected = referenceMaps(cur, prev, cfg, 2);
            forEachIsa([&] {
                SCOPED_TRACE(testing::Message() << "width " << size.width << " offset " << offset);
                const Maps maps(cur, prev, cfg, 2);
                EXPECT_EQ(maps.grad.bytes(), expected.grad.bytes());
                EXPECT_EQ(maps.diff.bytes(), expected.diff.bytes());
                EXPECT_EQ(maps.move.bytes(), expected.move.bytes());
            });
        }
    }
}

TEST(MotionMap, CoarserLevelsFillInWhatTheFinestMisses) {
    constexpr VSize kSize{325, 243};
    constexpr float kBounds[] = {40, 30, 20, 10};
    const MovConfig cfg{.downscale = 4};  // so that some motions exceed the bounds
    const TestImage prev = photograph({}, kSize, kVIFormatGray);
    const TestImage cur = photograph({.subject = {40, 30}}, kSize, kVIFormatGray);

    std::vector<Maps> levels;
    for (int step = 1; step <= 8; step *= 2) {
        // Rounded up so that x >> level stays inside: at step 8 a width of 325 gives 41 columns,
        // and x = 324 falls into column 40, the last.
        const VSize size{(kSize.width + step - 1) / step, (kSize.height + step - 1) / step};
        const TestImage smallCur(size, kVIFormatGray);
        const TestImage smallPrev(size, kVIFormatGray);
        MMImgOps::resizeGray(cur, smallCur);
        MMImgOps::resizeGray(prev, smallPrev);
        levels.emplace_back(smallCur, smallPrev, cfg, cfg.downscale);
    }
    std::array<int, 4> uses{};
    const auto expectedAt = [&](int x, int y) {
        for (int level = 0; level < 4 && rowsOf<int16_t>(levels[0].diff)[y][x] != 0; ++level) {
            const float motion = rowsOf<float>(levels[level].move)[y >> level][x >> level];
            // The finest level with a usable motion wins. At level 2 a motion of 5 counts as 20
            // full-size pixels, while 21 exceeds the bound of 20 and passes the search on to level
            // 3.
            if (motion > 0 && motion <= kBounds[level]) {
                ++uses[level];
                return motion * (1 << level);
            }
        }
        return 0.0f;
    };
    forEachIsa([&] {
        MotionPyramid pyramid;
        ASSERT_EQ(pyramid.create(kSize), 0);
        ASSERT_EQ(pyramid.boundedFlowFilled(cur, prev, cfg), 0);
        for (int y = 0; y < kSize.height; ++y) {
            for (int x = 0; x < kSize.width; ++x) {
                ASSERT_EQ(rowsOf<float>(pyramid.motionMap())[y][x], expectedAt(x, y))
                    << x << ", " << y;
            }
        }
    });
    // Without this check the comparison could succeed although some level never supplied a value.
    EXPECT_THAT(uses, testing::Each(testing::Gt(0)));
}

}  // namespace
}  // namespace zarn::test
