/*
 * Turns quantised network outputs into whole degrees and a mask score, and places a mask's box
 * from a face's box and roll. Both roll decoders end in toRoll, which keeps a measured roll apart
 * from kUnmeasuredRoll. For the mask, the roll is split into a quarter turn and a tilt: the face's
 * box is turned upright, the mask is computed there, and the result is turned back. The enums
 * index the outputs, so they have to follow the order of the models' output names.
 */
#include "algo/mod/mod_angles.h"

#include <numbers>

#include "algo/base/scores.h"
#include "algo/base/tensor.h"
#include "algo/mod/mod_face_roll.h"

namespace zarn {
namespace {

// ---- Roll --------------------------------------------------------------------------------------

enum Roll4Output {
    kFromMinus90,
    kFrom90,
    kFrom180,
    kFrom0,
    kClassesIfInverted,  ///< 180, 90, -90
    kClassesIfUpright,   ///< 0, 90, -90
    kUprightOrInverted,
};

float degreesOf(const qel::POKTBuff& regression) {
    constexpr float kDegreesPerUnit = 50;
    return kDegreesPerUnit * realValue(regression, 0);
}

// Zero and negative angles move up by one turn: -90 becomes 270 and 0 becomes 360. Only one turn
// is added, so an extreme regression can still fall outside 0 to 360; the lower bound then keeps
// it from being read as kUnmeasuredRoll.
int toRoll(float angle) {
    return std::max(saturate<int>(angle <= 0 ? angle + 360 : angle), kUnmeasuredRoll + 1);
}

float angleOf4AngleOutputs(std::span<const qel::POKTBuff> outputs) {
    // The first pair decides between upright and inverted, and that picks which classifier is
    // read. The raw int8 values can be compared without dequantising because they share one
    // buffer's scale and zero point. A tie counts as inverted.
    const std::span<const int8_t> halves = elementsOf<int8_t>(outputs[kUprightOrInverted]);
    const bool isUpright = halves[0] > halves[1];
    const qel::POKTBuff& classes = outputs[isUpright ? kClassesIfUpright : kClassesIfInverted];
    switch (argMax(elementsOf<int8_t>(classes).first(3))) {
        case 1: return 90 + degreesOf(outputs[kFrom90]);
        case 2: return -90 + degreesOf(outputs[kFromMinus90]);
        default: break;
    }
    if (isUpright) {
        return degreesOf(outputs[kFrom0]);
    }
    // Measured from the half turn: 10 gives 170, and -10 gives -170, which toRoll makes 190.
    const float shortfall = degreesOf(outputs[kFrom180]);
    return (shortfall > 0 ? 180.0f : -180.0f) - shortfall;
}

// ---- Yaw and pitch -----------------------------------------------------------------------------

enum PoseOutput { kYawClasses, kYawFrom60, kYawFrom0, kYawFromMinus60, kPitch, kMaskLogits };

float yawOf(std::span<const qel::POKTBuff> outputs) {
    const std::span<const int8_t> classes = elementsOf<int8_t>(outputs[kYawClasses]);
    if (classes[0] > std::max(classes[1], classes[2])) {
        return 60 + 30 * realValue(outputs[kYawFrom60], 0);
    }
    if (classes[1] > std::max(classes[0], classes[2])) {
        return 40 * realValue(outputs[kYawFrom0], 0);
    }
    return -60 + 30 * realValue(outputs[kYawFromMinus60], 0);
}

// ---- The mask's box ----------------------------------------------------------------------------

/// In double, because a caller's box may span the whole range of an int.
struct Edges {
    double left, top, right, bottom;
};

/// Where a box lies once its image has been turned clockwise.
Edges turnBox(const Edges& box, VSize image, int rotation) {
    // Edges are inclusive pixel indices, hence the last index instead of the size. In an image 100
    // wide and 50 high, a turn of 90 takes left 10, top 5, right 20, bottom 15 to left 34, top 10,
    // right 44, bottom 20.
    const int lastX = image.width - 1;
    const int lastY = image.height - 1;
    switch (rotation) {
        case 90: return {lastY - box.bottom, box.left, lastY - box.top, box.right};
        case 180: return {lastX - box.right, lastY - box.bottom, lastX - box.left, lastY - box.top};
        case 270: return {box.top, lastX - box.right, box.bottom, lastX - box.left};
        default: return box;
    }
}

/// The mask covers the lower part of the face, and swings aside with the chin.
Edges uprightMaskOf(const Edges& face, int tiltDegrees) {
    // For an untilted face from 0 to 100 on both axes, the centre is (50, 40 + 35), and the box
    // runs from 0 to 100 across and from 45 to 105 down, a little past the face's lower edge.
    const double tilt = tiltDegrees % 360 * std::numbers::pi / 180;
    const double width = face.right - face.left;
    const double height = face.bottom - face.top;
    const double x = (face.left + face.right) / 2 + 0.35 * height * std::sin(tilt);
    const double y = (1.2 * face.top + 0.8 * face.bottom) / 2 + 0.35 * height * std::cos(tilt);
    const double halfWidth = 0.5 * width * std::cos(tilt);
    const double halfHeight = 0.3 * height;
    return {std::trunc(x - halfWidth), std::trunc(y - halfHeight), std::trunc(x + halfWidth),
            std::trunc(y + halfHeight)};
}

}  // namespace

int decodeRoll1Angle(const qel::POKTBuff& correction, int rotation) {
    // The correction runs backwards for a half turn: 10 degrees give 100 at rotation 90, but 170
    // at rotation 180.
    const float sign = rotation == 0 || isQuarterTurn(rotation) ? 1 : -1;
    return toRoll(static_cast<float>(rotation) + sign * degreesOf(correction));
}

int decodeRoll4Angle(std::span<const qel::POKTBuff> outputs) {
    return toRoll(angleOf4AngleOutputs(outputs));
}

// Adding 44 rather than 45 sends 45 to 0 and 46 to 90. The remainder by 4 folds 316 to 360 back to
// 0.
int orientationOfRoll(int roll, int fallback) {
    // Halfway between two, the lower one counts.
    return roll >= 0 && roll <= 360 ? (roll + 44) / 90 % 4 * 90 : fallback;
}

PoseReading decodePose(std::span<const qel::POKTBuff> outputs) {
    const qel::POKTBuff& mask = outputs[kMaskLogits];
    return {.yaw = saturate<int>(yawOf(outputs)),
            .pitch = saturate<int>(60 * realValue(outputs[kPitch], 0)),
            .maskScore = softmaxOfTwo(realValue(mask, 0), realValue(mask, 1))};
}

VRect maskBoxOf(const VRect& face, int roll, VSize image) {
    const int turn = orientationOfRoll(roll, 0);
    const Edges edges{1.0 * face.left, 1.0 * face.top, 1.0 * face.right, 1.0 * face.bottom};
    // A roll of 100 splits into a turn of 90 and a tilt of 10. The way back takes the turned size,
    // since a quarter turn swaps width and height. With a turn of 0, both calls return the box as
    // it is.
    const Edges upright = uprightMaskOf(turnBox(edges, image, turn), roll - turn);
    const Edges mask = turnBox(upright, turned(image, turn), 360 - turn);
    return {std::max(saturate<int>(mask.left), 0), std::max(saturate<int>(mask.top), 0),
            std::min(saturate<int>(mask.right), image.width - 1),
            std::min(saturate<int>(mask.bottom), image.height - 1)};
}

}  // namespace zarn
