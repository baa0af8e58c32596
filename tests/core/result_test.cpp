#include "core/result.h"

#include <climits>
#include <cstring>
#include <functional>

#include <gmock/gmock.h>

#include "support/log_capture.h"

namespace zarn::test {
namespace {

using testing::HasSubstr;

constexpr uint32_t kKey = 0x40000010;

ptrdiff_t distance(const void* from, const void* to) {
    return static_cast<const char*>(to) - static_cast<const char*>(from);
}

/// Writes over a whole area, which a sanitizer reports if the block is too short.
void expectZeroAndFill(void* area, size_t size) {
    EXPECT_EQ(std::string(static_cast<char*>(area), size), std::string(size, '\0'));
    std::memset(area, 0xff, size);
}

TEST(ResultSet, FlatRecordsHaveTheirCapacity) {
    ResultSet results;
    const ZARNTagData* const tags = results.createTagData(1, 3);
    EXPECT_EQ(tags->tagNum, 3);
    expectZeroAndFill(tags->tags, 3 * 48);
    const ZARNObjData* const objects = results.createObjData(2, 150);
    EXPECT_EQ(objects->objNum, 150);
    expectZeroAndFill(objects->objs, 150 * 64);
    const ZARNObjPoseData* const poses = results.createObjPoseData(3, 5);
    EXPECT_EQ(poses->faceNum, 0);
    expectZeroAndFill(poses->facePoses, 5 * 52);

    const ResImageInfo info{kVIFormatGrayU16, 5, 3, 12};
    for (const VImageF& image :
         {results.createDepData(4, info)->depth, results.createSegData(5, info)->mask}) {
        EXPECT_EQ(std::tuple(image.format, image.width, image.height, image.stride[0]),
                  std::tuple(kVIFormatGrayU16, 5, 3, 12));
        expectZeroAndFill(image.data[0], 36);
    }
    EXPECT_NE(results.createObjData(6, 0)->objs, nullptr);
    EXPECT_EQ(results.status(), 0);
}

TEST(ResultSet, NestedAreasLieBackToBackAndAligned) {
    ResultSet results;
    const ZARNMap* const maps = results.createMapData(1, {2, 1024, 512})->maps;
    EXPECT_EQ(std::pair(maps[1].rows, maps[1].cols), std::pair(512, 1024));
    EXPECT_EQ(distance(maps, maps[1].data), 2 * 56 + 1536 * 4);
    expectZeroAndFill(maps[1].data, 1536 * 4);

    const ZARNObjSegData* const seg = results.createObjSegData(2, {9, 7, 7, 7}, 3, {9, 5, 5, 5});
    EXPECT_EQ(seg->objNum, 3);
    EXPECT_EQ(distance(seg->mask.data[0], seg->objMasks), 56);
    EXPECT_EQ(distance(seg->objMasks, seg->objMasks[2].mask.data[0]), 3 * 192 + 2 * 32);
    expectZeroAndFill(seg->objMasks[2].mask.data[0], 32);

    const ZARNObjTagData* const tags = results.createObjTagData(3, 2, 6);
    EXPECT_EQ(std::pair(tags->faceNum, tags->faces[1].tagNum), std::pair(2, 0));
    EXPECT_EQ(distance(tags->faces, tags->faces[1].tags), 2 * 56 + 6 * 48);
    expectZeroAndFill(tags->faces[1].tags, 6 * 48);

    const ZARNObjPtsData* const points = results.createObjPntsData(4, 2, {103, 9});
    const ZARNObjPts& face = points->keyPoints[1];
    EXPECT_EQ(std::tuple(points->faceNum, face.pntNum, face.partNum), std::tuple(0, 103u, 9u));
    EXPECT_EQ(distance(points->keyPoints, face.points), 2 * 80 + 824 + 416 + 40);
    EXPECT_EQ(distance(face.points, face.scores), 824);
    EXPECT_EQ(distance(face.scores, face.partScores), 416);
    expectZeroAndFill(face.partScores, 40);
}

using Creator = std::function<void*(ResultSet&, int)>;

/// Every size of every creator in turn, beside others that make 2^30 of it wrap 32 bits to 0.
const Creator kCreators[] = {
    [](ResultSet& set, int n) { return set.createTagData(kKey, n); },
    [](ResultSet& set, int n) { return set.createObjData(kKey, n); },
    [](ResultSet& set, int n) { return set.createObjPoseData(kKey, n); },
    [](ResultSet& set, int n) {
        return set.createMapData(kKey, {n, n, n});
    },
    [](ResultSet& set, int n) {
        return set.createMapData(kKey, {1, 0, n});
    },
    [](ResultSet& set, int n) {
        return set.createDepData(kKey, {9, 4, n, 4});
    },
    [](ResultSet& set, int n) {
        return set.createSegData(kKey, {9, 4, 4, n});
    },
    [](ResultSet& set, int n) {
        return set.createObjSegData(kKey, {9, 4, n, 4}, 0, {});
    },
    [](ResultSet& set, int n) { return set.createObjSegData(kKey, {}, n, {}); },
    [](ResultSet& set, int n) {
        return set.createObjSegData(kKey, {}, 16, {9, n, n, n});
    },
    [](ResultSet& set, int n) { return set.createObjTagData(kKey, n, 6); },
    [](ResultSet& set, int n) { return set.createObjTagData(kKey, 1, n); },
    [](ResultSet& set, int n) {
        return set.createObjPntsData(kKey, n, {n, n});
    },
    [](ResultSet& set, int n) {
        return set.createObjPntsData(kKey, 1, {0, n});
    },
};

TEST(ResultSet, ANegativeSizeIsRefusedAndChangesNothing) {
    LogCapture log(4);
    for (const Creator& create : kCreators) {
        ResultSet results;
        void* const earlier = create(results, 1);
        EXPECT_EQ(create(results, -1), nullptr);
        EXPECT_THAT(log.take(), HasSubstr(" error, "));
        EXPECT_EQ(results.status(), 3);
        EXPECT_EQ(results.getData(kKey), earlier);
    }
}

TEST(ResultSet, ASizeThatDoesNotFitIsAFailedAllocation) {
    LogCapture log;
    for (const Creator& create : kCreators) {
        for (const int size : {1 << 30, INT_MAX}) {
            ResultSet results;
            expectZeroAndFill(create(results, size), sizeof(ZARNTagData));
            EXPECT_THAT(log.take(), HasSubstr("malloc failed!"));
            EXPECT_EQ(results.status(), 5);
        }
    }
}

TEST(ResultSet, AKeyHoldsItsLatestRecord) {
    LogCapture log;
    ResultSet results;
    results.createTagData(1, 1);
    void* const second = results.createTagData(2, 1);
    void* const first = results.createObjData(1, 1);

    std::vector<uint32_t> keys{7};
    std::vector<void*> datas{nullptr};
    results.collect(keys, datas);
    EXPECT_THAT(keys, testing::ElementsAre(2, 1));
    EXPECT_THAT(datas, testing::ElementsAre(second, first));
    EXPECT_EQ(results.getData(kKey), nullptr);
    EXPECT_THAT(log.take(), HasSubstr("cannot find result for dataKey 0x40000010"));
}

}  // namespace
}  // namespace zarn::test
