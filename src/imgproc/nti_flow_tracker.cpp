// The Lucas-Kanade search on the pyramids of a handle, from the coarsest level to the finest.

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/numeric.h"
#include "imgproc/nti_memory.h"
#include "imgproc/nti_optical_flow_handle.h"
#include "ntiBase/nti_flow_sums.h"
#include "ntiBase/nti_log.h"

namespace zarn {
namespace {

constexpr int kMinHalfWindow = 2;
constexpr unsigned kFlagLimit = 16;
constexpr int kMinUsefulPoints = 6;

/// How far a step may take the estimate from the point, in pixels of level 0. Counted in a level's
/// own pixels, the bound doubles from each level to the next coarser one.
constexpr float kLevel0Bound = 5;
constexpr float kMinDeterminant = 0x1p-23f;
/// Two steps that cancel to within this many pixels swing about the answer.
constexpr float kSwingTolerance = 0.01f;
/// Pixels; more than any image measures, and little enough for 1/256 pixel to fit an int.
constexpr float kMaxShift = 65536;

/// The columns or the rows [begin, end).
struct Span {
    int begin = 0, end = 0;

    int size() const { return end - begin; }
    bool operator==(const Span&) const = default;
};

struct Window {
    Span x, y;

    bool empty() const { return x.size() <= 0 || y.size() <= 0; }
    bool operator==(const Window&) const = default;
};

/// The pixels within `reach` of a point that have a neighbour on both sides.
Span spanAround(float point, int reach, int length) {
    const int64_t centre = saturate<int>(point);
    return {static_cast<int>(std::clamp<int64_t>(centre - reach, 1, length)),
            static_cast<int>(std::clamp<int64_t>(centre + reach + 1, 0, length - 1))};
}

/// How one axis of a window meets the next frame.
struct Overlap {
    Span span;        ///< the pixels whose samples lie inside the next frame
    int firstSample;  ///< the pixel of the next frame at or before the first sample
    int weight;       ///< of that pixel, 1 to 256
};

/// `shift` is the position in the previous frame minus that in the next.
Overlap overlapOf(Span patch, float shift, int length) {
    const int shiftQ8 = static_cast<int>(256 * shift);
    const Span span{std::max((shiftQ8 + 255) >> 8, patch.begin),
                    std::min((256 * length - 1 + shiftQ8) >> 8, patch.end)};
    const int sampleQ8 = 256 * span.begin - shiftQ8;
    return {span, sampleQ8 >> 8, 256 - (sampleQ8 & 255)};
}

/// Turns the mismatch of a window into a step, by the inverse of its gradient matrix.
class StepSolver {
public:
    /// False when the window has too little texture to fix both directions.
    bool setMatrix(const ntiGradientMatrix& matrix) {
        mXX = static_cast<float>(matrix.xx);
        mXY = static_cast<float>(matrix.xy);
        mYY = static_cast<float>(matrix.yy);
        const float determinant = mXX * mYY - mXY * mXY;
        if (determinant < kMinDeterminant) {
            return false;
        }
        mInvDet = 1 / (256 * determinant);
        return true;
    }

    VPointF step(const ntiMismatch& mismatch) const {
        const auto bx = static_cast<float>(mismatch.x);
        const auto by = static_cast<float>(mismatch.y);
        return {mInvDet * (mYY * bx - mXY * by), mInvDet * (mXX * by - mXY * bx)};
    }

private:
    float mXX = 0, mXY = 0, mYY = 0, mInvDet = 0;
};

bool swings(VPointF step, VPointF stepBefore) {
    return std::abs(step.x + stepBefore.x) < kSwingTolerance &&
           std::abs(step.y + stepBefore.y) < kSwingTolerance;
}

/// Follows one point after another.
class Tracker {
public:
    /// `scratch` has room for the gradients of a whole window.
    Tracker(const ntiOpticalFlowHandle& handle, VSize halfWindow, ntiGradient* scratch)
        : mHandle(handle), mHalfWindow(halfWindow), mScratch(scratch) {}

    /// Where `point` has gone, or nothing when it is lost.
    std::optional<VPointF> track(VPointF point, VPointF start) {
        if (!std::isfinite(point.x + point.y + start.x + start.y)) {
            return std::nullopt;
        }
        const float topScale = mHandle.levels[mHandle.maxLevel].scale;
        mEstimate = {start.x * topScale * 0.5f, start.y * topScale * 0.5f};
        for (int index = mHandle.maxLevel; index >= 0; --index) {
            const ntiFlowLevel& level = mHandle.levels[index];
            mPoint = {point.x * level.scale, point.y * level.scale};
            mEstimate = {2 * mEstimate.x, 2 * mEstimate.y};
            if (!takePatch(level) || !iterate(level)) {
                return std::nullopt;
            }
        }
        return mEstimate;
    }

    /// How much the frames differ inside the last window of the point just tracked.
    float error() const {
        constexpr float kErrorUnit = 16384;  // gray levels
        const Rows<uint8_t> previous = mHandle.levels[0].previousRows();
        const Rows<uint8_t> next = mHandle.levels[0].nextRows();
        float sum = 0;
        for (int y = mWindow.y.begin; y < mWindow.y.end; ++y) {
            for (int x = mWindow.x.begin; x < mWindow.x.end; ++x) {
                const float difference = (previous[y][x] - next[y][x]) / kErrorUnit;
                sum += difference * difference;
            }
        }
        return std::sqrt(sum);
    }

private:
    /// Computes the gradients around the point; false when it lies too far outside the level.
    bool takePatch(const ntiFlowLevel& level) {
        mPatch = {spanAround(mPoint.x, mHalfWindow.width, level.size.width),
                  spanAround(mPoint.y, mHalfWindow.height, level.size.height)};
        if (mPatch.empty()) {
            return false;
        }
        const Rows<const uint8_t> pixels = level.previousRows().window(
            mPatch.x.begin, mPatch.y.begin, mPatch.x.size(), mPatch.y.size());
        ZARN_SIMD(scharrGradients)(pixels, gradientsOf(mPatch));
        return true;
    }

    /// The gradients of a part of the patch.
    Rows<ntiGradient> gradientsOf(const Window& part) const {
        return Rows<ntiGradient>(mScratch, mPatch.x.size(), mPatch.y.size())
            .window(part.x.begin - mPatch.x.begin, part.y.begin - mPatch.y.begin, part.x.size(),
                    part.y.size());
    }

    /// Improves the estimate on one level; false when the point is lost.
    bool iterate(const ntiFlowLevel& level) {
        const float bound = kLevel0Bound / level.scale;
        mWindow = {};
        VPointF stepBefore{};
        for (int k = 0; k < mHandle.maxCount; ++k) {
            VPointF step;
            if (!findStep(level, step)) {
                return false;
            }
            const VPointF moved{mEstimate.x + step.x, mEstimate.y + step.y};
            if (std::abs(moved.x - mPoint.x) > bound || std::abs(moved.y - mPoint.y) > bound) {
                break;
            }
            mEstimate = moved;
            if (step.x * step.x + step.y * step.y < mHandle.epsilonSquared) {
                break;
            }
            if (k > 0 && swings(step, stepBefore)) {
                mEstimate = {moved.x - step.x / 2, moved.y - step.y / 2};
                break;
            }
            stepBefore = step;
        }
        return true;
    }

    /// False when the window has left the next frame or has no texture.
    bool findStep(const ntiFlowLevel& level, VPointF& step) {
        const VPointF shift{mPoint.x - mEstimate.x, mPoint.y - mEstimate.y};
        if (!(std::abs(shift.x) < kMaxShift && std::abs(shift.y) < kMaxShift)) {
            return false;
        }
        const Overlap x = overlapOf(mPatch.x, shift.x, level.size.width);
        const Overlap y = overlapOf(mPatch.y, shift.y, level.size.height);
        const Window window{x.span, y.span};
        if (window.empty()) {
            return false;
        }

        const ntiFlowWindow pixels{
            .pSrcI = level.previousRows().row(y.span.begin) + x.span.begin,
            .pSrcJ = level.nextRows().row(y.firstSample) + x.firstSample,
            .stride = level.stride,
            .gradients = gradientsOf(window),
            .wx = x.weight,
            .wy = y.weight,
        };
        ntiMismatch mismatch;
        if (window == mWindow) {  // the gradients lie on the pixel grid, so the matrix still holds
            ntiICmCalc_Bx_By(pixels, &mismatch.x, &mismatch.y);
        } else {
            ntiGradientMatrix matrix;
            ntiIcmCalc_Bx_By_Gxx_Gxy_Gyy(pixels, &mismatch.x, &mismatch.y, &matrix);
            if (!mSolver.setMatrix(matrix)) {
                return false;
            }
            mWindow = window;
        }
        step = mSolver.step(mismatch);
        return true;
    }

    const ntiOpticalFlowHandle& mHandle;
    VSize mHalfWindow;
    ntiGradient* mScratch;

    // In the coordinates of the level at hand.
    VPointF mPoint{};     ///< in the previous frame
    VPointF mEstimate{};  ///< in the next frame
    Window mPatch;        ///< the pixels whose gradients are in the scratch space
    Window mWindow;       ///< the part of the patch that the last step compared
    StepSolver mSolver;   ///< for that window
};

/// The pixels of a window that reaches `half` to either side.
int64_t windowArea(VSize half) {
    return saturate<int64_t>((2.0 * half.width + 1) * (2.0 * half.height + 1));
}

void trackPoints(Tracker tracker, const VPointF* featuresA, VPointF* featuresB, int count,
                 uint8_t* status, float* error) {
    int lost = 0;
    for (int i = 0; i < count && count - lost >= kMinUsefulPoints; ++i) {
        if (const std::optional<VPointF> found = tracker.track(featuresA[i], featuresB[i])) {
            featuresB[i] = *found;
            if (error) {
                error[i] = tracker.error();
            }
        } else {
            ++lost;
            if (status) {
                status[i] = 0;
            }
        }
    }
}

}  // namespace

int ntiOpticalFlowPyrLK_u8c1(const ntiOpticalFlowHandle* handle, const VPointF* featuresA,
                             VPointF* featuresB, int count, int s32WinSizeH, int s32WinSizeV,
                             uint8_t* status, float* error, int /*reserved*/) {
    if (!handle) {
        return kNtiOk;
    }
    NTI_REQUIRE(featuresA && featuresB, kNtiFlowNullPoints,
                "ntiOpticalFlowPyrLK_u8c1: null pointer, featuresA=%p, featuresB=%p\n",
                static_cast<const void*>(featuresA), static_cast<void*>(featuresB));
    NTI_REQUIRE(s32WinSizeH >= kMinHalfWindow && s32WinSizeV >= kMinHalfWindow, kNtiFlowBadSetting,
                "ntiOpticalFlowPyrLK_u8c1: invalid win size, s32WinSizeH=%d, s32WinSizeV=%d\n",
                s32WinSizeH, s32WinSizeV);
    NTI_REQUIRE(static_cast<unsigned>(handle->flags) < kFlagLimit, kNtiFlowBadSetting,
                "ntiOpticalFlowPyrLK_u8c1: invalid flags=%d\n", handle->flags);
    if (count < 1) {
        return kNtiOk;
    }
    NTI_REQUIRE(handle->levels[0].previous, kNtiInvalidParam,
                "ntiOpticalFlowPyrLK_u8c1: no frames have been pre-processed\n");

    const VSize halfWindow{s32WinSizeH, s32WinSizeV};
    const auto scratch = allocateGuarded<ntiGradient>(windowArea(halfWindow));
    if (!scratch) {
        return kNtiFlowNoMemory;
    }
    if (status) {
        std::fill_n(status, count, 1);
    }
    if (!(handle->flags & kNtiFlowUseEstimates) && featuresB != featuresA) {
        std::copy_n(featuresA, count, featuresB);
    }
    trackPoints({*handle, halfWindow, scratch.get()}, featuresA, featuresB, count, status, error);
    return kNtiOk;
}

}  // namespace zarn
