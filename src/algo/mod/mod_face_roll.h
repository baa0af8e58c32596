#pragma once

#include <climits>

#include "algo/base/algo.h"
#include "algo/base/net_model.h"
#include "zarn/zarn.h"

namespace zarn {

/// The device rotation of a call that gives none.
constexpr int kNoRotation = -1;

/// No measurement gives this roll. An owner fills `rolls` with it, and so knows the failed faces.
constexpr int32_t kUnmeasuredRoll = INT_MIN;

struct FaceRollProcParam {
    int32_t devRotation = kNoRotation;
    VImageF image{};
    int32_t faceNum = 0;
    const VRect* faceBoxes = nullptr;
    int32_t* rolls = nullptr;  ///< out, one per face; that of a failed face is left as it is
};

/// The in-plane angle of faces, in whole degrees: the clockwise turn of the frame that would bring
/// the face upright, normally from 0 to 360. It is no ability; other algorithms own one.
class FaceRoll : public AlgoBase<FaceRollProcParam> {
public:
    int init() override;
    int deinit() override;

    /// Returns 0, whatever becomes of the faces.
    int process(FaceRollProcParam& param) override;

private:
    int proc(int* roll, const VRect& box, const VImageF& image, int rotation);
    static int prev(const qel::POKTBuff& input, const VImageF& image, const VRect& box,
                    int rotation);

    Net mRoll1Angle;  ///< corrects a known device rotation
    Net mRoll4Angle;  ///< finds the orientation too
};

}  // namespace zarn
