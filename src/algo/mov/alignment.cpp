/*
 * Estimates how the camera moved between two Gray frames and moves an image accordingly.
 * FeatureAligner picks corners in the master, tracks them into the current frame and fits a
 * homography to the surviving pairs, which warp can then apply. The steps must run in the order
 * getPreImgFeature, useLKOpticalFlow, getLKHomograpgy, since each takes the point arrays and
 * mFeatureNum as the one before left them. Points stay at the tracking size; just the finished
 * homography is brought to the frames' size.
 */
#include "algo/mov/alignment.h"

#include <algorithm>
#include <cmath>

#include "algo/mov/mov_img_ops.h"
#include "imgproc/nti_warp.h"

namespace zarn {
namespace {

// Corners
constexpr float kQuality = 0.01f;  ///< the least response, as a share of the largest
constexpr int kEnoughStrongPixels = 1000;
constexpr int kMaxCandidates = 100000;
constexpr int kMaxSortedCandidates = 2000;
constexpr int kMinDistance = 16;
/// When more candidates than this give no more than kFewFeatures, they may stand closer.
constexpr int kFewCandidates = 20;
constexpr int kFewFeatures = 15;

// Tracking
constexpr int kPyramidLevels = 4;
constexpr ntiTermCriteria kCriteria{kNtiTermBoth, 20, 0.03f};
constexpr int kWindowRadius = 8;

// Fitting
constexpr int kRansacRounds = 200;
constexpr int kInlierDistance = 1;
constexpr float kConfidence = 0.955f;
constexpr double kMaxScale = 1.5462;
constexpr double kMaxShear = 1.3258;

}  // namespace

FeatureAligner::FeatureAligner(VSize frameSize, int downscaleLK)
    : mFrameSize(frameSize),
      mDownscale(downscaleLK),
      mTrackingSize{frameSize.width / downscaleLK, frameSize.height / downscaleLK} {}

int FeatureAligner::getPreImgFeature(const VImage& master) {
    const qel::ScopeTrace trace("getPreImgFeature");
    ZARN_LOGV("downscaleLK %d featureWid %d featureHei %d", mDownscale, mTrackingSize.width,
              mTrackingSize.height);
    ZARN_RETURN_IF_ERROR(mMasterImg.create(mTrackingSize, kVIFormatGray));
    ZARN_RETURN_IF_ERROR(mEigImg.create(mTrackingSize, kVIFormatGrayU16));

    ZARN_STEP("MMImgOps::convertAndResize", MMImgOps::convertAndResize(master, mMasterImg));
    ZARN_STEP("clacCov", clacCov(mMasterImg, mEigImg));
    EigStats stats = calcEig(mEigImg, kQuality);
    if (stats.eigNum < kEnoughStrongPixels) {
        // A largest response of 5000 gives 25. At 150 the quotient truncates to 0, and the floor
        // of 1 keeps the threshold above the 0 of a flat area.
        stats.threshold = std::max(1, static_cast<int>(stats.maxEig * kQuality / 2));
    }
    ZARN_LOGV("maxEig %d minEig %d avgEig %d eigNum %d", stats.maxEig, stats.threshold,
              stats.avgEig, stats.eigNum);
    return pickFeatures(stats);
}

int FeatureAligner::pickFeatures(const EigStats& stats) {
    ZARN_REQUIRE(mCandidates.create(kMaxCandidates), HBXResultNoMemory, "malloc failed!");
    std::span<CORNER> corners = mCandidates.items();
    corners = corners.first(collectCorners(mEigImg, stats.threshold, corners));
    // Must come before the sort: the index array has kMaxSortedCandidates entries, and taking a
    // longer prefix of it would be undefined.
    corners = corners.first(limitCornerNum(corners, kMaxSortedCandidates, stats));

    std::array<uint32_t, kMaxSortedCandidates> indices;
    const std::span order = std::span(indices).first(corners.size());
    ZARN_STEP("countSortBigHead", countSortBigHead(corners, order));

    mFeatureNum = getCornerByMinDistance(mPreFeature, corners, order, kMinDistance, mTrackingSize);
    // The sorted order is used again with the number of features just found as the distance: 12
    // features from 300 candidates are picked anew 12 pixels apart instead of 16, and 0 features
    // give a distance of 1. As kFewFeatures is below kMinDistance, the second distance is the
    // smaller one.
    if (corners.size() > kFewCandidates && mFeatureNum <= kFewFeatures) {
        mFeatureNum = getCornerByMinDistance(mPreFeature, corners, order, std::max(1, mFeatureNum),
                                             mTrackingSize);
    }
    return HBXResultSuccess;
}

int FeatureAligner::useLKOpticalFlow(const VImage& cur, const VImage& master) {
    const qel::ScopeTrace trace("useLKOpticalFlow");
    ZARN_RETURN_IF_ERROR(mMasterImg.create(mTrackingSize, kVIFormatGray));
    ZARN_RETURN_IF_ERROR(mCurImg.create(mTrackingSize, kVIFormatGray));
    const int curCode = MMImgOps::convertAndResize(cur, mCurImg);
    ZARN_STEP("convertAndResize", curCode | MMImgOps::convertAndResize(master, mMasterImg));

    const Status isTracked = track();
    int kept = 0;
    // Closes the gaps in place, in both arrays alike, so that equal indices remain a pair. With
    // states 1, 0, 1 the third pair moves to the second slot; kept never passes i, so no unread
    // pair is overwritten.
    for (int i = 0; i < mFeatureNum; ++i) {
        if (isTracked[i]) {
            mPreFeature[kept] = mPreFeature[i];
            mCurFeature[kept++] = mCurFeature[i];
        }
    }
    mFeatureNum = kept;
    return HBXResultSuccess;
}

/// When the tracker cannot run, every feature stays lost.
FeatureAligner::Status FeatureAligner::track() {
    const qel::ScopeTrace trace("ntiOpoticalFlow");
    const auto [width, height] = mTrackingSize;
    if (!mTracker) {
        mTracker.reset(ntiOpticalFlowInitV1(width, height, kPyramidLevels, &kCriteria, 0, nullptr));
    }
    Status isTracked{};
    if (mTracker) {
        ntiOpticalFlowPreProcess(mTracker.get(), &mMasterImg.view(), &mCurImg.view(), 0, height);
        ntiOpticalFlowPyrLK_u8c1(mTracker.get(), mPreFeature.data(), mCurFeature.data(),
                                 mFeatureNum, kWindowRadius, kWindowRadius, isTracked.data(),
                                 nullptr);
    }
    return isTracked;
}

int FeatureAligner::getLKHomograpgy(Homography& homography) {
    const qel::ScopeTrace trace("getLKHomograpgy");
    // Set before the first exit, so the caller holds a usable map even when an error is returned.
    homography = kIdentityHomography;
    ZARN_REQUIRE(mFeatureNum > 0, HBXResultInvalidParam, "mPreFeature.size is 0!");

    Homography fitted = kIdentityHomography;
    ntiMat matrix{3, 3, fitted.data()};
    const int code = ntiFindHomography(mPreFeature.data(), mCurFeature.data(), &matrix, mFeatureNum,
                                       kRansacRounds, kInlierDistance, kConfidence);
    // A failed fit counts as success, and the caller goes on with the identity.
    ZARN_REQUIRE(code == 0, HBXResultSuccess, "ntiFindHomography error! use copy!");

    // From the tracking size to that of the frames.
    fitted[2] *= mDownscale;
    // A shift grows with the image and a perspective term shrinks: with a downscale of 2, a shift
    // of 3 becomes 6 and a term of 0.002 becomes 0.001. The other entries are ratios and stay.
    fitted[5] *= mDownscale;
    fitted[6] /= mDownscale;
    fitted[7] /= mDownscale;
    if (isPlausibleHomography(fitted, mFrameSize)) {
        homography = fitted;
    }
    return HBXResultSuccess;
}

bool isPlausibleHomography(const Homography& homography, VSize size) {
    const Homography& h = homography;
    const auto isScale = [](double entry) { return entry >= 0 && entry <= kMaxScale; };
    const auto isShear = [](double entry) { return std::abs(entry) <= kMaxShear; };
    const VSize maxShift{size.width / 2, size.height / 2};  // to the right and down only
    // The finite test is needed because a shift of minus infinity would pass its limit, and the
    // last row has no other test. The determinant rejects mirrored maps: with 1 for both scales
    // and 1.2 for both shears each entry passes, but 1 - 1.44 is negative.
    return std::ranges::all_of(h, [](double entry) { return std::isfinite(entry); }) &&
           isScale(h[0]) && isScale(h[4]) && isShear(h[1]) && isShear(h[3]) &&
           h[2] <= maxShift.width && h[5] <= maxShift.height && h[0] * h[4] - h[1] * h[3] >= 0;
}

int warp(const VImage& src, const VImage& dst, const Homography& homography) {
    const qel::ScopeTrace trace("warp");
    ntiImage target = dst;
    if (ntiWarpPerspective(&src, kNtiWarpBlockMode, homography.data(), &target, 0) != 0) {
        ZARN_LOGW("warp error! use copy");
        copyRows(rowsOf(src), rowsOf(dst));
    }
    return HBXResultSuccess;
}

}  // namespace zarn
