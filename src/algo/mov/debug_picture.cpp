/*
 * Draws one picture of a motion result and hands it to the dump, in layers: the heat map over the
 * frame, the boxes, the grid and the captions. It draws nothing while dumps are off, and a failed
 * heat map ends the drawing without an error for the caller.
 */
#include "algo/mov/debug_picture.h"

#include "algo/base/dump.h"
#include "algo/mov/attention.h"
#include "algo/mov/mov_img_ops.h"
#include "image/image.h"

namespace zarn {
namespace {

constexpr float kHeatPerPixel = 0.1f;  ///< a motion of 10 pixels spans the colours
constexpr float kHeatOpacity = 0.3f;
constexpr uint32_t kCurBodyColour = 0x00FF00;
constexpr uint32_t kPreBodyColour = 0x00FFFF;
constexpr uint32_t kCaptionColour = 0x00868B;

void drawBody(const VImage& picture, const VRect& body, uint32_t colour) {
    // An absent subject has a box of all 0, which is empty and so is not drawn.
    if (isBody(body)) {
        MMImgOps::drawRect(picture, body, colour, 1);
    }
}

void drawCaptions(const VImage& picture, const MotionResult& result) {
    const auto caption = [&](int x, const std::string& text) {
        MMImgOps::putText(picture, text.c_str(), {x, 10}, 1, kCaptionColour);
    };
    caption(10, "levelResult: " + std::to_string(result.levelResult));
    caption(200, "globalMV: " + motionToString(result.globalMV[0]));
    caption(400, "totalMV: " + motionToString(result.currentMotionMagnitude));
}

void dumpImage(const std::string& name, const VImage& image) {
    const std::string path = qel::Default::dumpImage(name, image, false);
    ZARN_LOGD("dump %s", path.c_str());
}

}  // namespace

void dumpMotionResult(const VImage& frame, const VImage& motionImg, const VRect& curBody,
                      const VRect& preBody, const MotionResult& result, const int32_t* weightData) {
    // Tested first, so that a normal run pays for neither the image nor the drawing.
    if (!dumpsOn()) {
        return;
    }
    ZARN_LOGD("dumpMotionResult");
    Image picture;
    if (picture.create(frame.size(), kVIFormatB8G8R8) != 0) {
        return;
    }
    // Gives the picture its content, so the lines and the text have to come after it.
    const int code = MMImgOps::calcHeatMap(picture, frame, motionImg, kHeatPerPixel, kHeatOpacity);
    if (code != 0) {
        ZARN_LOGE("calcHeatMap failed! ret %d", code);
        return;
    }
    drawBody(picture, curBody, kCurBodyColour);
    drawBody(picture, preBody, kPreBodyColour);
    MMImgOps::drawLocalMv(picture, curBody, preBody, result.localMV, weightData);
    drawCaptions(picture, result);
    dumpImage("motion_result", picture);
}

}  // namespace zarn
