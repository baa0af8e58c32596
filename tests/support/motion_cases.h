#pragma once

// Pairs of camera frames with the verdict that motion estimation owes them.

#include <string>
#include <vector>

#include "support/test_image.h"

namespace zarn::test {

/// How one frame shows the scene: things with edges on shaded ground, and a textured subject.
/// Places and distances are in pixels of a 640 x 480 frame.
struct Shot {
    VPointF shift{};    ///< of the whole picture
    float turn = 0;     ///< degrees about its centre
    float gain = 1;     ///< of the exposure
    VPointF subject{};  ///< how far the subject is from kSubjectBox
    unsigned noiseSeed = 1;
};

constexpr VRect kSubjectBox{360, 160, 520, 360};

TestImage photograph(const Shot& shot, VSize size, int format, int padding = 0);

struct MotionCase {
    std::string name;
    int hasMoved;
    Shot deputy;  ///< the master is the default shot
    int format = kVIFormatNV21;
    VSize size{960, 540};
    int padding = 0;
    VRect attention{};  ///< of both frames
};

std::vector<MotionCase> motionCases();

/// A case as a host would ask it, with frames 1/30 s apart.
struct MotionRequest {
    explicit MotionRequest(const MotionCase& motionCase);

    TestImage master;
    TestImage deputy;
    ZARNEstMotionProcParam param{};
};

}  // namespace zarn::test
