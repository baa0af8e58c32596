/*
 * Times motion estimation between two synthetic frames, first as a whole call beside an OpenCV
 * alignment, then stage by stage. The stage rows bypass the ability and call the algorithm's
 * functions on a shared Call, whose images, corners, homography and maps pass from one stage to
 * the next. The order of kStages is therefore the order of the data flow, and a row's setup runs
 * the earlier stages before its own is repeated.
 */
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "abilities.h"
#include "algo/mov/est_motion.h"
#include "pictures.h"

namespace zarn::bench {
namespace {

const cv::Size kWorkingSize{640, 480};

/// Two NV21 frames. Between them the camera shakes, the light dims and a part of the scene moves.
const std::array<cv::Mat, 2>& frames() {
    static const std::array<cv::Mat, 2> pair = [] {
        const cv::Mat first = photo(kFullHd, 3);
        cv::Mat second = first.clone();
        const cv::Rect subject(1000, 300, 400, 560);
        // The subject moves 36 pixels right and 8 down: its corner (1000, 300) lands on (1036,
        // 308). This comes before the warp, so the subject carries both its own motion and the
        // shake.
        first(subject).copyTo(second(subject + cv::Point(36, 8)));
        const cv::Matx23d shake{1, -0.005, 12.4, 0.005, 1, -10.7};
        // Reads a clone, since output pixels are sampled from other places of the input. The point
        // (1000, 500) moves to about (1009.9, 494.3).
        cv::warpAffine(second.clone(), second, shake, kFullHd, cv::INTER_CUBIC, cv::BORDER_REFLECT);
        return std::array{toNV21(first), toNV21(second * 0.9)};
    }();
    return pair;
}

ZARNMotionFrame motionFrame(int index) {
    const VImage view = viewOf(frames()[index], kVIFormatNV21);
    return {.srcImg = {.format = view.format,
                       .width = view.width,
                       .height = view.height,
                       .data = {view.data[0], view.data[1]},
                       .stride = {view.stride[0], view.stride[1]}},
            .timestamp = index * 33'333'333};
}

Work wholeCall() {
    return abilityWork(kZARNEstMotion, ZARNEstMotionProcParam{.masterFrame = motionFrame(0),
                                                              .deputyFrame = motionFrame(1),
                                                              .uiZoomRatio = 1});
}

/// The peer only aligns the frames.
Work openCvAlignment() {
    // The matrices live in the closure, so OpenCV allocates them in the warm-up call and reuses
    // them afterwards.
    return [master = cv::Mat(), deputy = cv::Mat(), aligned = cv::Mat()]() mutable {
        // An NV21 matrix has 1620 rows here; the first 1080 are the luma plane, which is all that
        // the alignment uses.
        cv::resize(frames()[0].rowRange(0, kFullHd.height), master, kWorkingSize);
        cv::resize(frames()[1].rowRange(0, kFullHd.height), deputy, kWorkingSize);
        std::vector<cv::Point2f> from, to;
        std::vector<uint8_t> status;
        cv::goodFeaturesToTrack(master, from, 200, 0.01, 16);
        cv::calcOpticalFlowPyrLK(master, deputy, from, to, status, cv::noArray(), {17, 17}, 4,
                                 {cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03});
        // A pair counts as an inlier within 1 pixel, so the pairs on the moving subject should not
        // steer the camera's homography.
        const cv::Mat homography =
            cv::findHomography(from, to, cv::RANSAC, 1, cv::noArray(), 200, 0.955);
        require(!homography.empty(), "findHomography");
        cv::warpPerspective(master, aligned, homography, kWorkingSize);
    };
}

const Row kWholeCall("ability EstMotion", wholeCall, {{"OpenCV", 0.75, openCvAlignment}});

/// What the stages of one call hand to each other.
struct Call {
    // 12 by 12 makes 144 entries in both regions and bodyMask; getLocalMv is given the same sides,
    // so they must change together.
    static constexpr int kGridSide = 12;

    Call() {
        require(pyramid.create(size) == 0, "MotionPyramid::create");
        for (Image* image : {&master, &deputy, &aligned}) {
            require(image->create(size, kVIFormatGray) == 0, "Image::create");
        }
    }

    // Must stay above aligner, which is built from it: members are initialised in the order of
    // declaration.
    VSize size{kWorkingSize.width, kWorkingSize.height};
    MovConfig cfg;
    Image master, deputy, aligned;
    Brightness masterBright, deputyBright;
    FeatureAligner aligner{size, 1};
    Homography homography{};
    MotionPyramid pyramid;
    std::array<MotionVector, kGridSide * kGridSide> regions;
    std::array<uint8_t, kGridSide * kGridSide> bodyMask{};
};

const struct {
    const char* name;
    int (*run)(Call& c);
} kStages[] = {
    {"two grey images",
     [](Call& c) {
         // Zero means success, so joining the two codes with | keeps a failure of either.
         return MMImgOps::convertAndResize(viewOf(frames()[0], kVIFormatNV21), c.master) |
                MMImgOps::convertAndResize(viewOf(frames()[1], kVIFormatNV21), c.deputy);
     }},
    {"brightness",
     [](Call& c) {
         MMImgOps::calcHistAndBright(c.master, c.masterBright.hist, c.masterBright.sum);
         return normalizeBrightness(c.cfg, c.master, c.masterBright, c.deputy, c.deputyBright);
     }},
    {"corners", [](Call& c) { return c.aligner.getPreImgFeature(c.master); }},
    {"tracking", [](Call& c) { return c.aligner.useLKOpticalFlow(c.deputy, c.master); }},
    {"homography",
     [](Call& c) {
         {
             const Untimed
                 untimed;  // a fit overwrites the wrong pairs, which would ease the next one
             c.aligner.getPreImgFeature(c.master);
             c.aligner.useLKOpticalFlow(c.deputy, c.master);
         }
         // The block above has ended, so the clock runs again and only the fit is counted.
         return c.aligner.getLKHomograpgy(c.homography);
     }},
    {"warp", [](Call& c) { return warp(c.master, c.aligned, c.homography); }},
    {"motion maps",
     [](Call& c) { return c.pyramid.boundedFlowFilled(c.deputy, c.aligned, c.cfg); }},
    {"regions",
     [](Call& c) {
         return getLocalMv(c.cfg, c.pyramid.motionMap(), {c.size},
                           {Call::kGridSide, Call::kGridSide, c.regions.data()}, c.bodyMask);
     }},
};

/// Each stage is repeated on what the ones before it left, so its caches are warmer than in a call.
const std::vector<Row> kStageRows = [] {
    std::vector<Row> rows;
    for (size_t stage = 0; stage < std::size(kStages); ++stage) {
        const auto setup = [=]() -> Work {
            const auto call = std::make_shared<Call>();
            // For "warp", at index 5, the stages 0 to 4 run once here, and the work then repeats
            // the warp alone. Its row is called stage 6, as the names count from 1.
            for (size_t earlier = 0; earlier < stage; ++earlier) {
                kStages[earlier].run(*call);
            }
            return [=] { require(kStages[stage].run(*call) == 0, kStages[stage].name); };
        };
        // The Row constructor that takes a name registers the runs; copies made by the vector
        // register nothing more.
        rows.push_back(
            {cv::format("ability EstMotion, stage %zu: %s", stage + 1, kStages[stage].name),
             setup,
             {}});
    }
    return rows;
}();

}  // namespace
}  // namespace zarn::bench
