#pragma once

// Between a face's landmarks and the points and scores of one part.

#include "algo/fot/fot_parts.h"
#include "qel/image.h"

namespace zarn {

constexpr int kPartScoreNum = 10;

/// Gathers a part's anchors, in the order of its template. Returns 0, or 3 for an unknown part.
int getSubPts(int partId, const VPointF* fullPts, VPointF* subPts);

/// Scatters a part's refined points to their landmarks. Returns 0, or 3 for an unknown part.
int setSubPts(int partId, const VPointF* partPts, VPointF* fullPts);

/// Fills the ten part scores from the first 103 points and their scores. Returns 0.
int calcPartScore(ZARNObjPts& facePose, const VImage& srcImg);

}  // namespace zarn
