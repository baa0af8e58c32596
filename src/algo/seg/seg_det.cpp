/*
 * Turns a frame into a short list of boxes in source pixels. detect() pads the turned frame into
 * the square network input and runs the network; detPost() decodes the output grid, maps the boxes
 * back to the source, merges them and writes them to the request. Candidates live in mBoxes, which
 * each request overwrites, so two requests must not share a detector at the same time. init() has
 * to succeed first, since detect() refuses to run without a loaded network.
 */
#include "algo/seg/seg_det.h"

#include <new>

#include "algo/base/dump.h"
#include "algo/base/img_ops.h"
#include "algo/base/net_contract.h"
#include "algo/base/net_input.h"
#include "algo/base/scores.h"
#include "algo/seg/seg_common.h"

namespace zarn {
namespace {

// Positions in the network's output list; checkModel() tests the two shapes in this order.
enum Output { kBoxOffsets, kScores };

/// The shorter side of the letterboxed picture is a multiple of this, in pixels.
constexpr int kLetterboxStep = 4;

constexpr float kLeastCandidateScore = 0.5f;
// A box whose score detPost() has set to 0 fails this and is left out.
constexpr double kLeastObjectScore = 0.3;

// A box that spans nearly the whole frame needs a better score than the others.
constexpr float kFrameSpan = 0.95f;
constexpr float kLeastSpanningScore = 0.65f;

/// Takes the cells that reach `threshold`, in row order, for as long as there is room.
std::span<DetBox> decodeGrid(const qel::POKTBuff& offsets, const qel::POKTBuff& scores,
                             float threshold, std::span<DetBox> room) {
    const std::span<const uint8_t> logits = elementsOf<uint8_t>(scores);
    const auto columns = static_cast<float>(scores.buffWid);
    const auto rows = static_cast<float>(scores.buffHei);
    size_t boxNum = 0;
    // Once the room is full the remaining cells are ignored, whatever their score.
    for (int cell = 0; cell < std::ssize(logits) && boxNum < room.size(); ++cell) {
        // The sigmoid of 0 is 0.5, so a threshold of 0.5 keeps the cells whose dequantised value
        // is 0 or more.
        const float score = sigmoid(dequantise(scores, logits[cell]));
        if (score >= threshold) {
            const int x = cell % scores.buffWid;
            const int y = cell / scores.buffWid;
            // The values of one cell lie side by side, so the stride is the channel count. There
            // may be more than four channels, but only the first four are read.
            const uint8_t* bytes = &elementsOf<uint8_t>(offsets)[cell * offsets.chanNum];
            const auto offset = [&](int i) { return dequantise(offsets, bytes[i]); };
            // Results are shares of the grid. With 20 columns, x = 5 and an offset of 0.5 put the
            // centre at 0.275; a width offset of 0 gives exp(0) = 1 cell, or 0.05. The exponential
            // keeps sizes positive.
            const CentreBox box{(x + offset(0)) / columns, (y + offset(1)) / rows,
                                std::exp(offset(2)) / columns, std::exp(offset(3)) / rows};
            room[boxNum++] = {box, score};
            ZARN_LOGV(
                "clsBuff.scale %f clsBuff.zeroPoint %d h %2d w %2d p %5.3f box_xywh %3d %3d %3d "
                "%3d b_xywh %6.3f %6.3f %6.3f %6.3f",
                scores.scale, scores.zeroPoint, y, x, score, bytes[0], bytes[1], bytes[2], bytes[3],
                box.x, box.y, box.w, box.h);
        }
    }
    return room.first(boxNum);
}

void writeObjects(std::span<const DetBox> boxes, VSize source, segDetProcParam& param) {
    param.objNum = 0;
    for (const DetBox& box : boxes) {
        // Edges stop at the last pixel rather than one past it: in a source 640 wide the right
        // edge is 639 at most.
        const VRect edges = clip(ceilToPixels(box, source), {source.width - 1, source.height - 1});
        if (box.score > kLeastObjectScore && !isEmpty(edges) &&
            param.objNum < segDetProcParam::kCapacity) {
            ZARN_LOGD("objs[%-2d] box_ltrb %-4d %-4d %-4d %-4d score %-7.3f", param.objNum,
                      ZARN_LTRB(edges), box.score);
            param.objs[param.objNum++] = {box.type,  box.score,   edges.left,
                                          edges.top, edges.right, edges.bottom};
        }
    }
}

}  // namespace

int segDet::init() {
    ZARN_REQUIRE(mCfg->isValid, HBXResultNotReady, "mCfg.isValid %d", mCfg->isValid);
    ZARN_TIMED_STEP("PortraitDet::init()", mNet.load(*mCfg));
    if (const int fit = checkModel(); fit != HBXResultSuccess) {
        // Unloading makes detect() and deinit() treat the detector as never loaded.
        mNet.unload();
        return fit;
    }
    // The nothrow form reports a lack of memory as null, which becomes an error code instead of an
    // exception.
    mBoxes.reset(new (std::nothrow) DetBox[kMaxCandidates]);
    if (!mBoxes) {
        ZARN_LOGE("malloc failed!");
        mNet.unload();
        return HBXResultNoMemory;
    }
    return HBXResultSuccess;
}

int segDet::deinit() {
    mBoxes.reset();
    // Lets deinit() run twice, or after a failed init().
    if (mNet.isLoaded()) {
        ZARN_TIMED_STEP("PortraitDet:deinit()", mNet.unload());
    }
    return HBXResultSuccess;
}

int segDet::checkModel() const {
    ZARN_RETURN_IF_ERROR(expectBuffers(
        mNet, {{.types = kBytes, .channels = 3, .square = true}},
        {{.types = kUint8, .channels = atLeast(4)}, {.types = kUint8, .channels = 1}}));
    const qel::POKTBuff& offsets = mNet.getOBuffs()[kBoxOffsets];
    // Channels are left out here because a cell has several offsets but one score. decodeGrid()
    // walks the score cells and uses the same index for the offsets, so the counts must match.
    const int boxCells = offsets.buffWid * offsets.buffHei;
    const int scoreCells = elementCount(mNet.getOBuffs()[kScores]);
    ZARN_EXPECT_MODEL(mNet, boxCells == scoreCells, "output 0 has %d cells, but output 1 has %d",
                      boxCells, scoreCells);
    return HBXResultSuccess;
}

int segDet::detectProcess(segDetProcParam& param) {
    ZARN_STEP("segDet::detectProcess()", detect(VImage::fromApiImage(param.image), param));
    return HBXResultSuccess;
}

int segDet::detect(const VImage& source, segDetProcParam& param) {
    ZARN_REQUIRE(mNet.isLoaded(), HBXResultNotReady, "detNet is unload");
    const int rotation = param.rotation;

    const VImage input = imageOf(mNet.getIBuffs()[0], kVIFormatB8G8R8);
    // Has to precede the conversion, which writes only the letterboxed part; the grey stays in the
    // margins.
    fillRows(rowsOf(input), kLetterboxGrey);
    ZARN_TIMED_STEP("segDet::convertImg",
                    ImgOps::convert(letterbox(input, source, rotation), source, rotation));
    ZARN_DUMP(numbered("PortraitSeg_det_net_in_", rotation), input);

    ZARN_TIMED_STEP("detNet.forward", mNet.forward());
    ZARN_TIMED("segDet::detPost", detPost(param, source.size(), kLeastCandidateScore));
    ZARN_DUMP(numbered("PortraitSeg_det_result_", rotation), source);
    return HBXResultSuccess;
}

VImage segDet::letterbox(const VImage& input, const VImage& source, int rotation) {
    const int side = std::max(input.width, input.height);
    const auto [shorter, longer] = std::minmax(source.width, source.height);
    // For a source of 1280x590 and a side of 320 the shorter side is 147, cut to 144 as a multiple
    // of 4, and a centred margin is 88. The 64-bit product avoids overflow.
    const int across =
        static_cast<int>(int64_t{side} * shorter / longer) / kLetterboxStep * kLetterboxStep;
    const bool isCentred = rotation == 0 || isTurn(rotation);
    const int margin = isCentred ? (side - across) / 2 : 0;

    // A quarter turn swaps the orientation: an upright 1080x1920 source fills the input's full
    // width after it.
    const bool isLandscape = (source.width >= source.height) != isQuarterTurn(rotation);
    const VRect region = isLandscape ? VRect{0, margin, side, margin + across}
                                     : VRect{margin, 0, margin + across, side};
    ZARN_LOGD("iW %d iH %d iMax %d iMin %d nMax %d sH %d sW %d iX %d iY %d", source.width,
              source.height, longer, shorter, side, heightOf(region), widthOf(region), region.left,
              region.top);
    return crop(input, region);
}

void segDet::detPost(segDetProcParam& param, VSize source, float threshold) {
    const std::vector<qel::POKTBuff>& outputs = mNet.getOBuffs();
    const std::span<DetBox> boxes = decodeGrid(outputs[kBoxOffsets], outputs[kScores], threshold,
                                               {mBoxes.get(), kMaxCandidates});
    for (DetBox& box : boxes) {
        // Comes before the span test and the merge, so both work on shares of the source frame,
        // without the grey margins.
        box = {undoLetterbox(box, sizeOf(mNet.getIBuffs()[0]), source, param.rotation), box.score};
        if ((box.w >= kFrameSpan || box.h >= kFrameSpan) && box.score < kLeastSpanningScore) {
            // The box keeps its place in the span, and writeObjects() drops it by its score.
            box.score = 0;
        }
    }
    const int keepNum = mergeWeighted(boxes, [](DetBox& kept, const CentreBox& mean, auto) {
        // The merged box takes the averaged position but keeps its own score.
        kept = {mean, kept.score};
    });
    logBoxes(boxes.first(keepNum));
    writeObjects(boxes.first(keepNum), source, param);
}

}  // namespace zarn
