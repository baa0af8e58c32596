/*
 * Times DetFaceOutline with the hairline on, for one face and for eight.
 */
#include "abilities.h"

namespace zarn::bench {
namespace {

constexpr double kUnitsPerFace = 4;
constexpr int kManyFaces = 8;

/// Every refinement, on the drawn face `faceNum` times over.
Work outlineWork(int faceNum) {
    // Static, as the request points to the boxes after this function returns.
    static std::vector<VRect> boxes(kManyFaces, scene().face());
    auto outline = request<ZARNDetFaceOutlineProcParam>();
    outline.enHairline = 1;
    outline.faceNum = faceNum;
    outline.faceBoxes = boxes.data();
    return abilityWork(kZARNDetFaceOutline, outline);
}

const AbilityRow kOneFace("DetFaceOutline", kUnitsPerFace, [] { return outlineWork(1); });
// The target grows with the faces: 8 x 4 = 32 units.
const AbilityRow kSeveralFaces("DetFaceOutline, 8 faces", (kManyFaces * kUnitsPerFace),
                               [] { return outlineWork(kManyFaces); });

}  // namespace
}  // namespace zarn::bench
