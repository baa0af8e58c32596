/*
 * Moves points between a whole face and one of its parts, and condenses the scores of single
 * points into ten part scores. Both jobs rest on the part descriptions, whose outIdx lists the
 * landmarks that belong to a part.
 */
#include "algo/fot/fot_common.h"

#include "base/check.h"
#include "base/numeric.h"

namespace zarn {
namespace {

/// From 9.5 for a score below 0.05 down to 0 for one from 0.95 on, in steps of a half.
float penaltyOf(float score) {
    constexpr int kLastStep = 19;
    // A score of 0.72 gives 14.4, cut to step 14, and so a penalty of 0.5 * 5 = 2.5.
    return 0.5f *
           static_cast<float>(kLastStep - std::clamp(saturate<int>(score * 100 / 5), 0, kLastStep));
}

/// From 0.05 to 1, by the mean penalty of the points inside the image and of their mean score.
float partScore(const ZARNObjPts& face, std::span<const int> indices, VSize image) {
    float sum = 0;
    float penalty = 0;
    float count = 1e-5f;  // no point may be inside
    for (const int i : indices) {
        const auto [x, y] = face.points[i];
        if (x >= 0 && x < static_cast<float>(image.width) && y >= 0 &&
            y < static_cast<float>(image.height)) {
            count += 1;
            sum += face.scores[i];
            penalty += penaltyOf(face.scores[i]);
        }
    }
    // The mean score counts as one more point. Scores of 0.92 and 0.52 have the penalties 0.5 and
    // 4.5, their mean of 0.72 has 2.5, and 7.5 / 3 / -10 + 1 = 0.75. With no point inside, the 9.5
    // for a mean of 0 stands alone and leaves 0.05.
    return (penalty + penaltyOf(sum / count)) / (count + 1) / -10 + 1;
}

/// All or nothing, wherever the points lie.
float lipScore(const ZARNObjPts& face, std::span<const int> indices) {
    constexpr float kLeastSureScore = 0.7f;
    constexpr int kTooManyUnsure = 12;
    const auto isUnsure = [&](int i) { return face.scores[i] < kLeastSureScore; };
    // Eleven unsure points still give 1, the twelfth gives 0.
    return std::ranges::count_if(indices, isUnsure) < kTooManyUnsure ? 1 : 0;
}

// The descriptor is used unchecked, so this is for the known PartId values; getSubPts and
// setSubPts take a plain int and check it.
std::span<const int> pointsOf(PartId part) {
    return getFeatureWarpDes(part)->outIdx;
}

}  // namespace

int getSubPts(int partId, const VPointF* fullPts, VPointF* subPts) {
    const FeatureWarpDes* part = getFeatureWarpDes(partId);
    ZARN_REQUIRE(part, HBXResultInvalidParam, "getFeatureWarpDes failed");
    gatherAnchors(*part, fullPts, subPts);
    return HBXResultSuccess;
}

int setSubPts(int partId, const VPointF* partPts, VPointF* fullPts) {
    const FeatureWarpDes* part = getFeatureWarpDes(partId);
    ZARN_REQUIRE(part, HBXResultInvalidParam, "getFeatureWarpDes failed");
    for (int k = 0; k < part->ptsNum(); ++k) {
        // Landmarks outside the part keep their values.
        fullPts[part->outIdx[k]] = partPts[k];
    }
    return HBXResultSuccess;
}

int calcPartScore(ZARNObjPts& facePose, const VImage& srcImg) {
    const auto plain = [&](PartId part) {
        return partScore(facePose, pointsOf(part), srcImg.size());
    };
    // An eyebrow's part ends with the points of its eye, which do not count here.
    const auto brow = [&](PartId part, PartId eyePart) {
        const size_t count = pointsOf(part).size() - pointsOf(eyePart).size();
        const float base = partScore(facePose, pointsOf(part).first(count), srcImg.size());
        return base * base;
    };
    const auto eye = [&](PartId part) {
        const float base = plain(part);
        return base * base * base;
    };
    const float leftEye = eye(kPartLeftEye);
    const float rightEye = eye(kPartRightEye);
    const float scores[kPartScoreNum] = {plain(kPartTotal103),
                                         plain(kPartContour),
                                         brow(kPartLeftEyeBrow, kPartLeftEye),
                                         brow(kPartRightEyeBrow, kPartRightEye),
                                         leftEye,
                                         rightEye,
                                         plain(kPartNose),
                                         lipScore(facePose, pointsOf(kPartLip)),
                                         leftEye,
                                         rightEye};
    std::ranges::copy(scores, facePose.partScores);
    return HBXResultSuccess;
}

}  // namespace zarn
