#include "algo/base/boxes.h"

#include <cmath>
#include <vector>

#include "base/log.h"
#include "base/numeric.h"

namespace zarn {
namespace {

float overlapLength(double centreA, double sizeA, double centreB, double sizeB) {
    const double end = std::min(centreA + sizeA / 2, centreB + sizeB / 2);
    const double start = std::max(centreA - sizeA / 2, centreB - sizeB / 2);
    return static_cast<float>(std::max(end - start, 0.0));
}

/// The size of the largest box with the content's proportions that fits the frame.
CentreBox fitInto(VSize frame, VSize content) {
    const auto ratio = [](int64_t a, int b) {
        return static_cast<float>(a) / static_cast<float>(b);
    };
    if (ratio(frame.width, content.width) < ratio(frame.height, content.height)) {
        return {.w = static_cast<float>(frame.width),
                .h = ratio(int64_t{content.height} * frame.width, content.width)};
    }
    return {.w = ratio(int64_t{content.width} * frame.height, content.height),
            .h = static_cast<float>(frame.height)};
}

/// The first of the boxes with the highest positive score, or null.
DetBox* findBest(std::span<DetBox> boxes) {
    DetBox* best = nullptr;
    float bestScore = 0;
    for (DetBox& box : boxes) {
        if (box.score > bestScore) {
            best = &box;
            bestScore = box.score;
        }
    }
    return best;
}

/// Retires the boxes that show the same thing as `best`, and returns their weighted mean with it.
CentreBox absorb(const DetBox& best, std::span<DetBox> boxes, std::vector<CentreBox>& absorbed) {
    CentreBox sum;
    float weight = 0;
    const auto add = [&](const DetBox& box) {
        sum = {sum.x + box.score * box.x, sum.y + box.score * box.y, sum.w + box.score * box.w,
               sum.h + box.score * box.h};
        weight += box.score;
    };
    add(best);
    absorbed.clear();
    for (DetBox& box : boxes) {
        if (&box != &best && box.type == best.type && box.score > 0 &&
            intersectionOverUnion(best, box) > kSameObjectIou) {
            add(box);
            absorbed.push_back(box);
            box.score = 0;
        }
    }
    return {sum.x / weight, sum.y / weight, sum.w / weight, sum.h / weight};
}

}  // namespace

float intersectionArea(const CentreBox& a, const CentreBox& b) {
    return overlapLength(a.x, a.w, b.x, b.w) * overlapLength(a.y, a.h, b.y, b.h);
}

float intersectionOverUnion(const CentreBox& a, const CentreBox& b) {
    const float intersection = intersectionArea(a, b);
    return intersection / (a.w * a.h + b.w * b.h - intersection);
}

CentreBox undoRotation(const CentreBox& box, int rotation) {
    switch (rotation) {
        case 90: return {box.y, 1 - box.x, box.h, box.w};
        case 180: return {1 - box.x, 1 - box.y, box.w, box.h};
        case 270: return {1 - box.y, box.x, box.h, box.w};
        default: return box;
    }
}

CentreBox undoLetterbox(const CentreBox& box, VSize net, VSize source, int rotation) {
    const CentreBox region = fitInto(net, turned(source, rotation));
    const auto netW = static_cast<float>(net.width);
    const auto netH = static_cast<float>(net.height);
    const float offX = (netW - region.w) / 2 / netW;
    const float offY = (netH - region.h) / 2 / netH;
    return undoRotation({(box.x - offX) / (region.w / netW), (box.y - offY) / (region.h / netH),
                         box.w * netW / region.w, box.h * netH / region.h},
                        rotation);
}

VRect ceilToPixels(const CentreBox& box, VSize size) {
    const auto edge = [](float centre, float extent, int length, float side) {
        const auto pixels = static_cast<float>(length);
        return saturate<int>(std::ceil(centre * pixels + side * (extent * pixels / 2)));
    };
    return {edge(box.x, box.w, size.width, -1), edge(box.y, box.h, size.height, -1),
            edge(box.x, box.w, size.width, 1), edge(box.y, box.h, size.height, 1)};
}

int mergeWeighted(std::span<DetBox> boxes, const SettleBox& settle) {
    std::vector<CentreBox> absorbed;
    int keepNum = 0;
    while (DetBox* best = findBest(boxes.subspan(keepNum))) {
        const CentreBox mean = absorb(*best, boxes.subspan(keepNum), absorbed);
        settle(*best, mean, absorbed);
        std::rotate(&boxes[keepNum++], best, best + 1);
    }
    return keepNum;
}

void logBoxes(std::span<const DetBox> boxes) {
    for (int i = 0; i < std::ssize(boxes); ++i) {
        const DetBox& box = boxes[i];
        ZARN_LOGD("boxes[%-2d] xywh %-9.3f %-9.3f %-9.3f %-9.3f p %-9.3f c %d b %d n %d", i, box.x,
                  box.y, box.w, box.h, box.score, box.type, box.border, box.mergeNum);
    }
}

}  // namespace zarn
