#pragma once

// The geometry that the detectors share: from candidates in the network's frame to merged boxes in
// the source image.

#include <functional>
#include <span>

#include "image/geometry.h"

namespace zarn {

/// A box by its centre and size, as fractions of the frame that it lies in.
struct CentreBox {
    float x = 0, y = 0, w = 0, h = 0;
};

/// One candidate of a detector.
struct DetBox : CentreBox {
    float score = 0;
    int type = 0;
    int mergeNum = 1;     ///< how many candidates it stands for
    uint32_t border = 0;  ///< 1: it kept its own geometry because it lies at the frame's edge
};

/// A detector decodes no more candidates than this.
constexpr int kMaxCandidates = 10000;

/// Boxes of one type that overlap by more than this show the same thing.
constexpr float kSameObjectIou = 0.3f;

float intersectionArea(const CentreBox& a, const CentreBox& b);
float intersectionOverUnion(const CentreBox& a, const CentreBox& b);

/// From the frame that was turned clockwise by `rotation` back to the frame as it was. Angles other
/// than 90, 180 and 270 change nothing.
CentreBox undoRotation(const CentreBox& box, int rotation);

/// From a network input back to the source that was turned by `rotation` and centred in it.
CentreBox undoLetterbox(const CentreBox& box, VSize net, VSize source, int rotation);

/// The edges in pixels, each rounded up.
VRect ceilToPixels(const CentreBox& box, VSize size);

/// Decides the geometry of `kept`, given the score-weighted mean of it and the `absorbed` boxes.
using SettleBox =
    std::function<void(DetBox& kept, const CentreBox& mean, std::span<const CentreBox> absorbed)>;

/// Again and again takes the best candidate left and lets it absorb those of its type that overlap
/// it; their scores become 0. Returns how many were kept: they then stand first, best first.
/// Candidates without a positive score take no part.
int mergeWeighted(std::span<DetBox> boxes, const SettleBox& settle);

/// One debug line per box.
void logBoxes(std::span<const DetBox> boxes);

}  // namespace zarn
