#pragma once

// The steps that take the camera's own motion out of a pair of Gray frames.

#include <array>
#include <memory>

#include "algo/mov/block.h"
#include "algo/mov/hdr_find_homography.h"
#include "algo/mov/hdr_get_good_feature.h"
#include "image/image.h"
#include "imgproc/nti_optical_flow.h"

namespace zarn {

/// Finds corners in the master frame, follows them into the current one and fits a homography to
/// the pairs. Its scratch memory is made by the first call and kept for the next ones.
class FeatureAligner {
public:
    /// The features are found and tracked at the frames' size divided by `downscaleLK`.
    FeatureAligner(VSize frameSize, int downscaleLK);

    /// Picks up to 200 well-spread corners. To find none is no failure. Returns 0 or 5.
    int getPreImgFeature(const VImage& master);

    /// Keeps the features that can be followed into `cur`. Returns 0 or 5.
    int useLKOpticalFlow(const VImage& cur, const VImage& master);

    /// The map from the master to the current frame, or the identity when no plausible one fits.
    /// Returns 0, or 3 when there is no feature.
    int getLKHomograpgy(Homography& homography);

    /// In the master, at the tracking size.
    std::span<const VPointF> features() const { return std::span(mPreFeature).first(mFeatureNum); }

private:
    static constexpr int kMaxFeatures = 200;

    using Points = std::array<VPointF, kMaxFeatures>;
    using Status = std::array<uint8_t, kMaxFeatures>;

    struct TrackerDeleter {
        void operator()(ntiOpticalFlowHandle* handle) const { ntiOpticalFlowUnInitV1(handle); }
    };

    int pickFeatures(const EigStats& stats);
    Status track();

    VSize mFrameSize;
    int mDownscale;
    VSize mTrackingSize;

    int mFeatureNum = 0;
    Points mPreFeature{};
    Points mCurFeature{};

    Image mMasterImg;
    Image mCurImg;
    Image mEigImg;
    Block<CORNER> mCandidates;
    std::unique_ptr<ntiOpticalFlowHandle, TrackerDeleter> mTracker;
};

/// Whether a camera could have moved so between two frames of this size.
bool isPlausibleHomography(const Homography& homography, VSize size);

/// Fills `dst` with `src` as the homography moves it, or unmoved when that fails. Returns 0.
int warp(const VImage& src, const VImage& dst, const Homography& homography);

}  // namespace zarn
