/*
 * Fits the picture into a grey network input, runs a detector with several grid levels and turns
 * its cells into object records in source pixels. The outputs come in threes, one triple for each
 * level, in an order that checkModel verifies and decode relies on. Candidates from all levels
 * share one list, which nms thins and maps back through the letterbox and the rotation. prev
 * stores mLetterbox and nms reads it, so both must run within the same process call.
 */
#include "algo/spe/spe_det.h"

#include "algo/base/img_ops.h"
#include "algo/base/net_input.h"
#include "algo/base/records.h"
#include "algo/base/scores.h"

namespace zarn {
namespace {

/// The outputs of one level, in their order.
enum LevelOutput { kBoxes, kObjectness, kClasses, kOutputsPerLevel };

constexpr int kBoxChannels = 4;
constexpr float kScoreThreshold = 0.5f;

float probability(const qel::POKTBuff& logits, uint8_t byte) {
    return fastSigmoid(dequantise(logits, byte));
}

// Gives a box as fractions of the whole network input, whatever the size of the level's grid.
CentreBox boxOfCell(const qel::POKTBuff& boxes, int x, int y) {
    const std::span<const uint8_t> cell = cellOf<uint8_t>(boxes, x, y);
    // The offset counts in cells from the cell's index. With scale 0.05 and zero point 10, byte 30
    // in column 7 of 20 gives (0.05 * 20 + 7) / 20 = 0.4.
    const auto centre = [&](uint8_t offset, int index, int count) {
        return std::fma(boxes.scale, static_cast<float>(offset - boxes.zeroPoint),
                        static_cast<float>(index)) /
               static_cast<float>(count);
    };
    // Sizes are logarithms in units of cells: a dequantised 0 means about one cell, which is 1/20
    // of the width in a grid of 20 columns.
    const auto extent = [&](uint8_t logSize, int count) {
        return fastExp(dequantise(boxes, logSize)) / static_cast<float>(count);
    };
    return {centre(cell[0], x, boxes.buffWid), centre(cell[1], y, boxes.buffHei),
            extent(cell[2], boxes.buffWid), extent(cell[3], boxes.buffHei)};
}

// Keeps boxes out of the list whose overlap and pixel edges could not be computed.
bool isFinite(const CentreBox& box) {
    // A size beyond infinity has run on into the sign bit.
    const auto isSize = [](float size) { return std::isfinite(size) && !std::signbit(size); };
    return std::isfinite(box.x) && std::isfinite(box.y) && isSize(box.w) && isSize(box.h);
}

void decodeLevel(std::span<const qel::POKTBuff> level, std::vector<DetBox>& candidates) {
    const Rows<const uint8_t> objectness = rowsOf<uint8_t>(level[kObjectness]);
    for (int y = 0; y < objectness.height(); ++y) {
        // The limit counts the candidates of all levels together. Once it is reached, later cells
        // and levels are passed over whatever their scores, so the order of the outputs matters.
        for (int x = 0; x < objectness.width() && candidates.size() < kMaxCandidates; ++x) {
            // The class can only lower the score, so nearly every cell ends here.
            const float objectScore = probability(level[kObjectness], objectness[y][x]);
            if (objectScore <= kScoreThreshold) {
                continue;
            }
            const std::span<const uint8_t> classes = cellOf<uint8_t>(level[kClasses], x, y);
            // All classes of a cell share one scale and zero point, so the largest byte is also
            // the largest logit and only the winner needs a sigmoid.
            const int label = argMax(classes);
            // Both factors are at most 1, so the product can fall below the threshold though each
            // is above it: 0.8 * 0.9 = 0.72 stays, 0.6 * 0.7 = 0.42 goes.
            const float score = objectScore * probability(level[kClasses], classes[label]);
            const CentreBox box = boxOfCell(level[kBoxes], x, y);
            if (score > kScoreThreshold && isFinite(box)) {
                candidates.push_back({box, score, label});
            }
        }
    }
}

bool showsSameObject(const DetBox& best, const DetBox& other) {
    if (other.type != best.type) {
        return false;
    }
    const float shared = intersectionArea(best, other);
    // Intersection over union. Two boxes of 0.2 by 0.2, shifted by 0.05 along x, share 0.03 of a
    // union of 0.08 - 0.03 = 0.05, which gives 0.6.
    return shared / (std::fma(best.w, best.h, other.w * other.h) - shared) > kSameObjectIou;
}

/// Moves up to `limit` boxes to the front, best first, and returns their number. Each silences the
/// lesser boxes of the same object.
int suppress(std::span<DetBox> boxes, int limit) {
    int keptNum = 0;
    for (; keptNum < limit; ++keptNum) {
        const std::span<DetBox> rest = boxes.subspan(keptNum);
        // Each round searches only the boxes not yet placed, so the list needs no full sort and
        // the work ends after `limit` rounds.
        const auto best = std::ranges::max_element(rest, {}, &DetBox::score);
        // A score of 0 marks a silenced box. If even the best one has it, nothing is left to keep.
        if (best == rest.end() || best->score <= 0) {
            break;
        }
        // From here on the winner is rest.front(), while `best` points at the box it displaced.
        std::swap(*best, rest.front());
        for (DetBox& other : rest.subspan(1)) {
            if (other.score > 0 && showsSameObject(rest.front(), other)) {
                other.score = 0;
            }
        }
    }
    return keptNum;
}

// Cuts the box off at the picture's borders. With centre 0.875, width 0.5 and 1000 pixels, the
// edges 0.625 and 1.125 become 625 and 1000, so a right or lower edge can equal the length itself.
VRect clampToPixels(const CentreBox& box, VSize size) {
    const auto edge = [](float centre, float extent, float side, int length) {
        const float fraction = std::clamp(std::fma(side, extent, centre), 0.0f, 1.0f);
        return saturate<int>(fraction * static_cast<float>(length));
    };
    return {edge(box.x, box.w, -0.5f, size.width), edge(box.y, box.h, -0.5f, size.height),
            edge(box.x, box.w, 0.5f, size.width), edge(box.y, box.h, 0.5f, size.height)};
}

float ratio(int a, int b) {
    return static_cast<float>(a) / static_cast<float>(b);
}

}  // namespace

int SpeDet::checkModel() const {
    ZARN_RETURN_IF_ERROR(expectInput(mNet, 0, kRgbBytes));
    const int outputNum = static_cast<int>(mNet.getOBuffs().size());
    ZARN_EXPECT_MODEL(
        mNet, outputNum > 0 && outputNum % kOutputsPerLevel == 0,
        "it has %d outputs, needs three for each level: boxes, objectness and classes", outputNum);
    for (int first = 0; first < outputNum; first += kOutputsPerLevel) {
        // decodeLevel walks the objectness grid and reads the other two outputs at the same x and
        // y, so all three must have equal grids.
        const VSize grid = sizeOf(output(first + kObjectness));
        const auto expectGrid = [&](LevelOutput which, Range channels) {
            return expectOutput(mNet, first + which,
                                {.types = kBytes,
                                 .channels = channels,
                                 .width = grid.width,
                                 .height = grid.height});
        };
        ZARN_RETURN_IF_ERROR(expectGrid(kObjectness, 1));
        ZARN_RETURN_IF_ERROR(expectGrid(kBoxes, kBoxChannels));
        ZARN_RETURN_IF_ERROR(expectGrid(kClasses, atLeast(1)));
    }
    return HBXResultSuccess;
}

int SpeDet::process(SpeDetProcParam& param) {
    ZARN_REQUIRE_LOADED(mNet);
    ZARN_REQUIRE(param.objData, HBXResultInvalidParam, "Invalid parameter! param.objData %p",
                 param.objData);

    ZARN_STEP("prev", prev(VImage::fromApiImage(param.image), param.rotation));
    ZARN_STEP("forward", mNet.forward());
    post(param);
    return HBXResultSuccess;
}

// Takes the smaller of the two scales, so the whole picture fits and keeps its proportions. A
// 1920x1080 source in a 640x640 input becomes 640x360, or 360x640 if the rotation is a quarter
// turn.
VSize SpeDet::calcResizedSize(VSize source, VSize net, int rotation) {
    const VSize upright = turned(source, rotation);
    const float scaleX = ratio(net.width, upright.width);
    const float scaleY = ratio(net.height, upright.height);
    const auto scaledEven = [](float scale, int length) {
        // Halving and doubling as integers rounds down to an even length: 361 becomes 360.
        return saturate<int>(scale * static_cast<float>(length)) / 2 * 2;
    };
    const VSize resized = scaleX > scaleY ? VSize{scaledEven(scaleY, upright.width), net.height}
                                          : VSize{net.width, scaledEven(scaleX, upright.height)};
    const VSize lying = turned(resized, rotation);
    ZARN_LOGD("resizedW resizedH %d %d rotatedW rotatedH %d %d", resized.width, resized.height,
              lying.width, lying.height);
    return resized;
}

int SpeDet::prev(const VImage& image, int rotation) {
    const VImage canvas = imageOf(input(), kVIFormatR8G8B8);
    // The picture covers only part of the input, so without this the rest would still hold pixels
    // of an earlier call.
    fillRows(rowsOf(canvas), kLetterboxGrey);
    mLetterbox = wholeRect(calcResizedSize(image.size(), canvas.size(), rotation));
    ZARN_STEP("convert", ImgOps::convert(crop(canvas, mLetterbox), image, rotation));
    return HBXResultSuccess;
}

std::vector<DetBox> SpeDet::decode(std::span<const qel::POKTBuff> outputs) {
    std::vector<DetBox> candidates;
    for (size_t first = 0; first < outputs.size(); first += kOutputsPerLevel) {
        decodeLevel(outputs.subspan(first, kOutputsPerLevel), candidates);
    }
    return candidates;
}

int SpeDet::nms(std::span<DetBox> boxes, int rotation) const {
    const int keptNum = suppress(boxes, getObjMaxNum());
    // The shares turn fractions of the input into fractions of the picture. A picture 360 high in
    // an input of 640 has shareY 0.5625, so y = 0.28125 becomes 0.5.
    const float shareX = ratio(widthOf(mLetterbox), input().buffWid);
    const float shareY = ratio(heightOf(mLetterbox), input().buffHei);
    for (int i = 0; i < keptNum; ++i) {
        CentreBox& box = boxes[i];
        const CentreBox seen = box;
        // The shares belong to the upright picture's axes, so they are divided out before the
        // rotation is undone.
        box = undoRotation({seen.x / shareX, seen.y / shareY, seen.w / shareX, seen.h / shareY},
                           rotation);
        ZARN_LOGD(
            "boxes[%-2d] ori_xywh %6.4f %6.4f %6.4f %6.4f xywh %6.4f %6.4f %6.4f %6.4f, "
            "mergeNum %d",
            i, seen.x, seen.y, seen.w, seen.h, box.x, box.y, box.w, box.h, keptNum);
    }
    return keptNum;
}

void SpeDet::post(const SpeDetProcParam& param) const {
    std::vector<DetBox> boxes = decode(mNet.getOBuffs());
    // With no candidates, objData stays as the caller passed it, isValid and objNum included.
    if (boxes.empty()) {
        ZARN_LOGI("candBoxesNum %d", 0);
        return;
    }
    const int keptNum = nms(boxes, param.rotation);
    if (keptNum == 0) {
        ZARN_LOGD("nmsMergedNum %d", keptNum);
        return;
    }

    ZARNObjData& objData = *param.objData;
    // This is the size before any rotation, which fits because nms has already turned the boxes
    // back.
    const VSize source{param.image.width, param.image.height};
    for (int i = 0; i < keptNum; ++i) {
        objData.objs[i] =
            makeObj(boxes[i].type, i, boxes[i].score, clampToPixels(boxes[i], source));
    }
    objData.isValid = 1;
    objData.objNum = keptNum;
    ZARN_LOGD("objData %p isValid %d objNum %d", &objData, objData.isValid, objData.objNum);
}

}  // namespace zarn
