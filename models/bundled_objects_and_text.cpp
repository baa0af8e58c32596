// The object detector, which finds the ball, and the text detector.

#include <cmath>
#include <numbers>

#include "bundle.h"
#include "cues.h"

namespace zarn::models {
namespace {

constexpr Shape kPicture{320, 320, 3};

/// For each cell, the sums over the cells around it of the mask, and of the mask times the offset
/// in x and in y.
Tensor moments(const Tensor& mask) {
    constexpr int kReach = 3;
    Values mass, alongX, alongY;
    for (int y = -kReach; y <= kReach; ++y) {
        for (int x = -kReach; x <= kReach; ++x) {
            mass.push_back(1);
            alongX.push_back(x);
            alongY.push_back(y);
        }
    }
    const Window window{2 * kReach + 1, 1, kReach};
    return concat(
        {filter(mask, window, mass), filter(mask, window, alongX), filter(mask, window, alongY)});
}

/// A cell answers when a disc of about 1.5 to 5 cells across has its centre in or next to it.
void addLevel(Graph& graph, const Tensor& mask, int stride) {
    constexpr float kLeastArea = 1.5f, kMostArea = 20;  // cells
    constexpr float kMostOffset = 0.9f;
    constexpr Encoding kLogits = u8(1 / 16.0f, 128);

    const Tensor sums = moments(averagePool(mask, stride));
    const Tensor area = channels(sums, 0) + 0.01f;
    const Tensor offsetX = channels(sums, 1) / area, offsetY = channels(sums, 2) / area;
    const Tensor logDiameter = log(area * (4 / std::numbers::pi_v<float>)) * 0.5f;
    const Tensor awayX = abs(offsetX);
    const Tensor centred = kMostOffset - max(awayX, abs(offsetY));
    const Tensor aboveLeast = area - kLeastArea;
    const Tensor sized = min(aboveLeast, kMostArea - area);

    const std::string level = std::to_string(stride);
    graph.output("boxes" + level,
                 concat({offsetX + 0.5f, offsetY + 0.5f, logDiameter, logDiameter}),
                 u8(1 / 64.0f, 128));
    graph.output("objectness" + level, min(centred * 8, sized), kLogits);
    graph.constantOutput("classes" + level, area.shape, {6}, kLogits);
}

std::string speDet() {
    Graph graph;
    const Tensor mask = ball(graph.input("image", kPicture, kUnitBytes));
    for (const int stride : {8, 16, 32}) {
        addLevel(graph, mask, stride);
    }
    return graph.serialize();
}

Tensor grow(const Tensor& mask, int reach) {
    return maxPool(mask, {2 * reach + 1, 1, reach});
}

std::string speOcr() {
    Graph graph;
    const Tensor rgb = scaleShift(swapRedAndBlue(graph.input("image", kPicture)),
                                  {0.229f, 0.224f, 0.225f}, {0.485f, 0.456f, 0.406f});
    const Tensor dark = maxPool(black(rgb), 2);
    const Tensor ink = dark * grow(maxPool(white(rgb), 2), 1);

    // Letters run together into a line. As a trained network does, this one marks only the line's
    // core, which UnclipRatio grows back; a lone spot such as a pupil has none.
    const Tensor core = 1 - grow(1 - grow(ink, 4), 7);
    graph.output("text", resize(core, kPicture.height, kPicture.width));
    return graph.serialize();
}

const Bundled kSpeDet(Place::kShared, "spe_det.onnx", speDet);
const Bundled kSpeOcr(Place::kShared, "spe_ocr.onnx", speOcr);

}  // namespace
}  // namespace zarn::models
