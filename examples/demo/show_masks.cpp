// The masks of the sky, the salient object and the person.

#include "pipeline.h"

namespace demo {
namespace {

/// The sample configuration asks SegPortrait for a dark subject, which is what matting takes.
constexpr uint8_t kPortraitSubject = 0;

void showMask(Pipeline& pipeline, const char* name, uint32_t ability, uint8_t subject) {
    pipeline.run(name, ability, pipeline.request(), [&](const Result& result) {
        const VImageF& mask = result.get<ZARNSegData>(ability).mask;
        Picture picture = pipeline.picture();
        picture.tint(mask, subject, {255, 128, 0});
        pipeline.save(name, picture);
        return text("%.0f%% of the frame", percentNear(mask, subject));
    });
}

void showPortrait(Pipeline& pipeline) {
    auto request = pipeline.request<ZARNSegPortraitProcParam>();
    request.objNum = static_cast<int32_t>(pipeline.found.objects.size());
    request.objInfos = pipeline.found.objects.data();

    pipeline.run("SegPortrait", kZARNSegPortrait, request, [&](const Result& result) {
        Findings& found = pipeline.found;
        const ZARNObj& region = result.get<ZARNObjData>(kZARNSegPortrait).objs[0];
        const VImageF& skin = result.get<ZARNSegData>(kZARNKeyPortraitSkin).mask;
        found.portraitBox = {region.l, region.t, region.r, region.b};
        found.bodyMask = result.get<ZARNSegData>(kZARNKeyPortraitBody).mask;
        found.hairMask = result.get<ZARNSegData>(kZARNKeyPortraitHair).mask;

        Picture picture = pipeline.picture();
        picture.tint(found.bodyMask, kPortraitSubject, {0, 255, 255});
        picture.tint(skin, kPortraitSubject, {255, 255, 0});
        picture.tint(found.hairMask, kPortraitSubject, {255, 0, 0});
        picture.drawBox(found.portraitBox, {255, 255, 255});
        pipeline.save("SegPortrait", picture);
        return text(
            "body %.1f%%, skin %.1f%%, hair %.1f%%", percentNear(found.bodyMask, kPortraitSubject),
            percentNear(skin, kPortraitSubject), percentNear(found.hairMask, kPortraitSubject));
    });
}

}  // namespace

void showMasks(Pipeline& pipeline) {
    showMask(pipeline, "SegSky", kZARNSegSky, 1);
    showMask(pipeline, "SegSod", kZARNSegSod, 255);
    showMask(pipeline, "SegPT", kZARNSegPT, 255);
    showPortrait(pipeline);
}

}  // namespace demo
