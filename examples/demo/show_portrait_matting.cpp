// Portrait matting: SegPortrait's masks, refined around the heads that DetMod found.

#include <span>

#include "pipeline.h"

namespace demo {

// Refines the body and hair masks that earlier steps left in `pipeline.found`, using the object
// boxes stored there too, then saves each tile's matte and a tinted picture of the whole frame.
// Without a body mask or boxes it skips itself, so SegPortrait and DetMod must have run before.
void showPortraitMatting(Pipeline& pipeline) {
    constexpr const char* kName = "SegMattingPortrait";
    Findings& found = pipeline.found;
    if (!found.bodyMask.data[0] || found.objects.empty()) {
        Pipeline::skip(kName, "needs SegPortrait's masks and DetMod's boxes");
        return;
    }
    auto request = pipeline.request<ZARNSegMattingPortraitProcParam>();
    ZARNMaskInfo masks[] = {{.type = kZARNMaskBody, .img = found.bodyMask},
                            {.type = kZARNMaskHair, .img = found.hairMask}};
    // The box is given in pixels of the source frame, not of the mask, so the frame's size goes
    // with it.
    masks[0].refWidth = request.srcImg.width;
    masks[0].refHeight = request.srcImg.height;
    masks[0].l = found.portraitBox.left;
    masks[0].t = found.portraitBox.top;
    masks[0].r = found.portraitBox.right;
    masks[0].b = found.portraitBox.bottom;
    request.maskNum = std::size(masks);
    request.masks = masks;
    request.objNum = static_cast<int32_t>(found.objects.size());
    request.objInfos = found.objects.data();

    pipeline.run(kName, kZARNSegMattingPortrait, request, [&](const Result& result) {
        const auto& matte = result.get<ZARNObjSegData>(kZARNSegMattingPortrait);
        // The call also succeeds when no usable tile is left; only `isValid` tells.
        if (!matte.isValid) {
            return text("no tile");
        }
        Picture picture = pipeline.picture();
        // The matte shows the subject dark, hence the 0 here and in the percentage below.
        picture.tint(matte.mask, 0, {0, 255, 255});
        for (const ZARNObjMask& tile : std::span(matte.objMasks, matte.objNum)) {
            picture.drawBox({tile.l, tile.t, tile.r, tile.b}, {255, 255, 255});
            pipeline.save(text("%s_tile%d", kName, tile.id), Picture::ofGray(tile.mask));
        }
        pipeline.save(kName, picture);
        return text("%d tile(s), %.0f%% of the frame", matte.objNum, percentNear(matte.mask, 0));
    });
}

}  // namespace demo
