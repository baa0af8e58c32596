// The mask networks: sky, salient object, PT, and the portrait segmenter with its detector.

#include "bundle.h"
#include "cues.h"

namespace zarn::models {
namespace {

constexpr int kMaskSide = 512;

/// The cues work at half the size, which is cheaper and softens the edges.
Tensor halvedInput(Graph& graph) {
    return averagePool(graph.input("image", {kMaskSide, kMaskSide, 3}, kUnitBytes), 2);
}

void maskOutput(const std::string& name, const Tensor& mask, Encoding encoding = kUnitBytes) {
    mask.graph->output(name, resize(mask, kMaskSide, kMaskSide), encoding);
}

std::string skySeg() {
    Graph graph;
    maskOutput("sky", sky(halvedInput(graph)));
    return graph.serialize();
}

std::string salientObject() {
    Graph graph;
    const Tensor rgb = halvedInput(graph);
    const Tensor people = person(rgb);
    maskOutput("saliency", max(people, ball(rgb) * 0.7f), u16(1 / 65535.0f));
    return graph.serialize();
}

std::string ptSeg() {
    Graph graph;
    maskOutput("background", 1 - person(halvedInput(graph)));
    return graph.serialize();
}

std::string portraitSeg() {
    Graph graph;
    const Tensor rgb = halvedInput(graph);
    maskOutput("skin", skin(rgb));
    maskOutput("hair", hair(rgb));
    constexpr int kEyeHeight = 11;  // the region shows the person larger than the frame does
    maskOutput("body", closeHoles(person(rgb), kEyeHeight));
    return graph.serialize();
}

/// Every cell that is mostly person proposes the one box around all that is.
std::string portraitDetector() {
    constexpr int kSide = 320;
    constexpr int kCells = 10;
    constexpr int kDownscale = 4;
    Graph graph;
    const Tensor bgr = graph.input("image", {kSide, kSide, 3}, kUnitBytes);
    const Tensor cue = person(swapRedAndBlue(averagePool(bgr, kDownscale)));
    const Tensor sure = clip(cue * 20 - 15, 0, 1);
    const Tensor share = averagePool(sure, kSide / kDownscale / kCells);

    // Along one axis: the offset of the centre from each cell's corner, and the logarithm of the
    // size, both in cells.
    const auto axis = [&](Tensor (*ramp)(const Tensor&)) {
        const Tensor end = globalMaxPool(sure * ramp(sure)) * kCells;
        const Tensor start = (1 - globalMaxPool(sure * (1 - ramp(sure)))) * kCells;
        const Tensor corner = ramp(share) * kCells - 0.5f;
        const Tensor zeroPerCell = share * 0;
        const Tensor size = clip(zeroPerCell + (end - start), 0.1f, kCells);
        const Tensor fromCorner = 0 - corner;
        const Tensor centre = fromCorner + (start + end) / 2;
        return std::pair{centre, log(size)};
    };
    const auto [x, logWidth] = axis(columnRamp);
    const auto [y, logHeight] = axis(rowRamp);
    graph.output("boxes", concat({x, y, logWidth, logHeight}), u8(1 / 16.0f, 128));
    graph.output("scores", share * 8 - 4, u8(1 / 16.0f, 128));
    return graph.serialize();
}

const Bundled kSky(Place::kShared, "sky_seg.onnx", skySeg);
const Bundled kSalientObject(Place::kShared, "aiseg_segsod.onnx", salientObject);
const Bundled kPt(Place::kShared, "aiseg_dxo.onnx", ptSeg);
const Bundled kPortrait(Place::kShared, "aiseg_psh.onnx", portraitSeg);
const Bundled kPortraitDetector(Place::kShared, "aiseg_detforseg.onnx", portraitDetector);

}  // namespace
}  // namespace zarn::models
