/*
 * Turns one `Inputs` into the request record of whichever ability is asked for. `Inputs::good`
 * supplies a drawn scene with matching masks, boxes and landmarks; a test may change its copy
 * before it builds an `AnyRequest`. The constructor keeps the inputs, derives the face, object and
 * mask arrays from them, and last of all lets `recordOf` build a record that points into these
 * members.
 */
#include "robustness/support/any_request.h"

#include <cmath>
#include <numbers>

#include "core/ability_table.h"
#include "demo/scene.h"

namespace zarn::test {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;

/// A dark box on a bright ground.
std::vector<uint8_t> maskOf(const VRect& box) {
    std::vector<uint8_t> mask(kWidth * kHeight, 255);
    for (int y = box.top; y < box.bottom; ++y) {
        // The right and bottom edges are exclusive. The box has to lie inside the 640 by 360
        // frame, since nothing clips it here.
        std::fill(&mask[y * kWidth + box.left], &mask[y * kWidth + box.right], 0);
    }
    return mask;
}

VImageF grayRecord(std::vector<uint8_t>& mask) {
    // The record only borrows the pixels, so the vector has to outlive it and must not be resized.
    return {.format = kVIFormatGray,
            .width = kWidth,
            .height = kHeight,
            .data = {mask.data()},
            .stride = {kWidth}};
}

// Takes x and y as fractions of the box: in a box from 100 to 200, an x of 0.3 gives 130.
VPointF within(const VRect& box, float x, float y) {
    return {box.left + x * (box.right - box.left), box.top + y * (box.bottom - box.top)};
}

/// The landmarks that lips and attributes go by; the others lie on the nose.
std::vector<VPointF> landmarksOf(const demo::Scene& scene) {
    constexpr int kFirstLip = 75, kLipNum = 20, kLeftEye = 96, kRightEye = 99;
    std::vector<VPointF> points(103, within(scene.face(), 0.5f, 0.6f));
    for (int i = 0; i < kLipNum; ++i) {
        // Steps of 30 degrees, clockwise on the screen from the left corner: i = 0 is the left
        // corner, 3 the middle of the top edge, 6 the right corner and 9 the middle of the bottom
        // edge. From i = 12 on, the points go round again over the first eight places.
        const float angle = i * std::numbers::pi_v<float> / 6;
        points[kFirstLip + i] =
            within(scene.lips(), (1 - std::cos(angle)) / 2, (1 - std::sin(angle)) / 2);
    }
    points[kLeftEye] = within(scene.face(), 0.3f, 0.4f);
    points[kRightEye] = within(scene.face(), 0.7f, 0.4f);
    return points;
}

}  // namespace

std::vector<NamedAbility> allAbilities() {
    std::vector<NamedAbility> all;
    for (const AbilityRow& row : abilityTable()) {
        all.push_back({row.id, row.name});
    }
    return all;
}

Inputs Inputs::good() {
    // These are static because the returned image records only point to pixels. The scene is thus
    // drawn once, and each copy of the inputs stays usable after this function returns.
    static const demo::Scene scene(kWidth, kHeight);
    static const demo::Frame first(scene.draw(demo::Scene::Moment::kFirst));
    static const demo::Frame second(scene.draw(demo::Scene::Moment::kSecond));
    static std::vector<uint8_t> body = maskOf(scene.person());
    static std::vector<uint8_t> hair = maskOf(scene.head());
    return {.frame = first.image(),
            .secondFrame = second.image(),
            .bodyMask = grayRecord(body),
            .hairMask = grayRecord(hair),
            .timestamps = {33'000'000, 0},
            .boxes = {scene.face(), scene.head()},
            .points = landmarksOf(scene)};
}

// The faces, and later the record, hold pointers into this object's own vectors, which is why it
// can be neither copied nor moved. Each face shares the one list of landmarks.
AnyRequest::AnyRequest(uint32_t ability, Inputs inputs) : mInputs(std::move(inputs)) {
    for (const auto& [left, top, right, bottom] : mInputs.boxes) {
        const auto index = static_cast<int>(mFaces.size());
        mFaces.push_back({index,
                          left,
                          top,
                          right,
                          bottom,
                          {},
                          countOf(mInputs.points),
                          mInputs.nullPoints ? nullptr : mInputs.points.data()});
        mObjects.push_back({index % 2, left, top, right, bottom});  // faces and heads in turn
    }
    const auto [left, top, right, bottom] = mInputs.maskBox;
    const int scale = mInputs.maskBoxScale;
    // Only the body mask carries a box and its scale; in the hair mask's entry these fields stay
    // zero.
    mMasks = {{0, 0, mInputs.bodyMask, scale, scale, left, top, right, bottom},
              {2, 0, mInputs.hairMask}};
    // This has to come last: adding to the vectors after it could move the arrays that the record
    // points to.
    mRecord = recordOf(ability);
}

// Fills the records by position, so the order of the values has to follow the fields of each type.
// Bad input keeps its shape here: `negativeCounts` turns the counts into -1 but leaves the
// pointers, and `nullArrays` does the reverse, so two boxes give a count of 2 with a null array.
AnyRequest::Record AnyRequest::recordOf(uint32_t ability) {
    const VImageF& frame = mInputs.frame;
    const float zoom = mInputs.zoom;
    const int rotation = mInputs.rotation, option = mInputs.option, count = countOf(mInputs.boxes);
    switch (ability) {
        case kZARNClsFaceAttr:
        case kZARNClsFacePllm:
            return ZARNClsFaceProcParam{frame, zoom, rotation, 0, count, arrayOf(mFaces)};
        case kZARNDetFacePose:
            return ZARNDetFacePoseProcParam{frame, zoom,  rotation,
                                            0,     count, arrayOf(mInputs.boxes)};
        case kZARNDetFaceOutline:
            return ZARNDetFaceOutlineProcParam{
                frame, zoom, rotation, 0, option, count, arrayOf(mInputs.boxes)};
        case kZARNSegPortrait:
            return ZARNSegPortraitProcParam{frame, zoom, rotation, 0, count, arrayOf(mObjects)};
        case kZARNSegPortraitLip:
            return ZARNSegPortraitLipProcParam{frame,  zoom,  rotation,
                                               option, count, arrayOf(mFaces)};
        case kZARNSegMatting:
            return ZARNSegMattingProcParam{frame, mInputs.bodyMask, zoom, rotation, 0, option};
        case kZARNSegMattingPortrait:
            return ZARNSegMattingPortraitProcParam{
                frame,           zoom,  rotation,         0, countOf(mMasks),
                arrayOf(mMasks), count, arrayOf(mObjects)};
        case kZARNDepBino:
            return ZARNDepBinoProcParam{frame, mInputs.secondFrame, {}, zoom, rotation};
        case kZARNEstMotion: return motionRecord();
        default: return ZARNCommProcParam{frame, zoom, rotation};
    }
}

// The first box serves both frames as the attention area, and without boxes the area is empty. The
// gain goes to the master frame alone; a gain of 1.5 also gives a `prevDeltaEvSafe` of 0.5.
ZARNEstMotionProcParam AnyRequest::motionRecord() const {
    const VRect area = mInputs.boxes.empty() ? VRect{} : mInputs.boxes[0];
    const auto motionFrame = [&](const VImageF& image, int64_t timestamp, float gain) {
        return ZARNMotionFrame{
            image, timestamp, gain, 1, {area.left, area.top, area.right, area.bottom}};
    };
    return {.masterFrame = motionFrame(mInputs.frame, mInputs.timestamps[0], mInputs.gain),
            .deputyFrame = motionFrame(mInputs.secondFrame, mInputs.timestamps[1], 1),
            .uiZoomRatio = mInputs.zoom,
            .devRotation = mInputs.rotation,
            .originImgSize = {mInputs.frame.width, mInputs.frame.height},
            .prevDeltaEvSafe = mInputs.gain - 1,
            .seamlessMode = mInputs.option};
}

}  // namespace zarn::test
