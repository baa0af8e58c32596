/*
 * Lists the segmentation abilities as benchmark rows, each at device rotations of 0 and 90
 * degrees. A row's setup fills in a request and passes it to abilityWork.
 */
#include "abilities.h"

namespace zarn::bench {
namespace {

template <typename Request = ZARNCommProcParam>
Setup turnedBy(int rotation, uint32_t ability) {
    // Nothing is requested while the static table is built; that waits until the setup is called.
    return [=] {
        auto turned = request<Request>();
        turned.devRotation = rotation;
        return abilityWork(ability, turned);
    };
}

using PortraitRequest = ZARNSegPortraitProcParam;

const AbilityRow kRows[] = {
    {"SegSky", 2, turnedBy(0, kZARNSegSky)},
    {"SegSky at 90", 2, turnedBy(90, kZARNSegSky)},
    {"SegSod", 2, turnedBy(0, kZARNSegSod)},
    {"SegSod at 90", 2, turnedBy(90, kZARNSegSod)},
    {"SegPT", 2, turnedBy(0, kZARNSegPT)},
    {"SegPT at 90", 2, turnedBy(90, kZARNSegPT)},
    {"SegPortrait", 6, turnedBy<PortraitRequest>(0, kZARNSegPortrait)},
    {"SegPortrait at 90", 6, turnedBy<PortraitRequest>(90, kZARNSegPortrait)},
};

}  // namespace
}  // namespace zarn::bench
