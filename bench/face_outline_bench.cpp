#include "abilities.h"

namespace zarn::bench {
namespace {

const AbilityRow kFaceOutline("DetFaceOutline", 4, [] {
    static VRect face = scene().face();
    auto outline = request<ZARNDetFaceOutlineProcParam>();
    outline.enHairline = 1;
    outline.faceNum = 1;
    outline.faceBoxes = &face;
    return abilityWork(kZARNDetFaceOutline, outline);
});

}  // namespace
}  // namespace zarn::bench
