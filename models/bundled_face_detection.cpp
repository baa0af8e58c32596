// The two face detectors and their verifiers. An object is a compact blob of its cue: every cell
// measures the blob in a window around it, and speaks up when it lies near the centre.

#include <cmath>
#include <numbers>

#include "bundle.h"
#include "cues.h"

namespace zarn::models {
namespace {

constexpr int kDetectorSide = 320;
constexpr Encoding kLogits = i8(1 / 8.0f);

Tensor headCue(const Tensor& rgb) {
    const Tensor body = person(rgb);
    return relu(body - clothes(rgb));
}

// ---- Blobs -------------------------------------------------------------------------------------

Tensor logarithm(const Tensor& x) {
    constexpr float kLeast = 1e-4f;
    return log(relu(x) + kLeast);
}

Tensor positions(const Tensor& like) {
    return concat({columnRamp(like), rowRamp(like)});
}

/// The cue, and the cue times x, y, x^2 and y^2, on a grid of 80 x 80.
Tensor momentsOf(const Tensor& cue) {
    const Tensor weight = averagePool(cue, cue.shape.width / 80);
    const Tensor place = positions(weight);
    const Tensor firstMoments = place * weight;
    return concat({weight, firstMoments, firstMoments * place});
}

/// Five channels, in cells: x and y from the cell's centre to the blob's, and the logarithms of the
/// blob's two standard deviations and of its area.
Tensor measureBlobs(const Tensor& moments, int cellNum) {
    constexpr int kWindow = 13;
    const Tensor cells = averagePool(moments, moments.shape.width / cellNum);
    const Tensor sums = filter(cells, {kWindow, 1, kWindow / 2}, Values(kWindow * kWindow, 1));
    const Tensor area = channels(sums, 0) + 1e-6f;
    const Tensor centre = channels(sums, 1, 2) / area;
    const Tensor meanSquare = channels(sums, 3, 2) / area;
    const Tensor variance = meanSquare - centre * centre;
    const auto perCell = static_cast<float>(cellNum);
    return concat({(centre - positions(area)) * perCell,
                   logarithm(variance * (perCell * perCell)) * 0.5f, logarithm(area)});
}

/// A logit that is positive in the 3 x 3 cells around the centre of a blob that suits the grid.
Tensor objectness(const Tensor& blobs) {
    constexpr float kReach = 1.5f;
    constexpr float kLeastSpread = 0.5f;
    constexpr float kMostSpread = 2.25f;  // any wider, and the window cuts the blob
    constexpr float kLeastFill = 0.7f;    // of an oval; two blobs in one window fill less
    const float least = std::log(kLeastSpread);
    const float most = std::log(kMostSpread);
    const float fill = std::log(kLeastFill * 4 * std::numbers::pi_v<float>);
    const Tensor misses =
        relu(mix(blobs,
                 {{1, 0, 0, 0, 0},
                  {-1, 0, 0, 0, 0},
                  {0, 1, 0, 0, 0},
                  {0, -1, 0, 0, 0},
                  {0, 0, -1, 0, 0},
                  {0, 0, 0, -1, 0},
                  {0, 0, 1, 0, 0},
                  {0, 0, 0, 1, 0},
                  {0, 0, 1, 1, -1}},
                 {-kReach, -kReach, -kReach, -kReach, least, least, -most, -most, fill}));
    return mix(misses, {Values(misses.shape.channels, -200)}, {4});
}

/// The box around each blob: x and y from the cell's centre, and the logarithms of its size.
/// An oval is four standard deviations wide and high.
Tensor boxesOf(const Tensor& blobs, float widthInSpreads = 4, float heightInSpreads = 4) {
    return scaleShift(channels(blobs, 0, 4), Values(4, 1),
                      {0, 0, std::log(widthInSpreads), std::log(heightInSpreads)});
}

/// A body is heavier below than above, so its box lies higher than its centre of mass.
Tensor bodyBoxesOf(const Tensor& blobs) {
    const Tensor logSpread = channels(blobs, 3);
    const Tensor spread = blobs.graph->node("Exp", {logSpread.name}, logSpread.shape);
    const Tensor boxes = boxesOf(blobs, 3.9f, 3.6f);
    return boxes + mix(spread, {{0}, {-0.32f}, {0}, {0}});
}

// ---- Detectors ---------------------------------------------------------------------------------

Tensor detectorInput(Graph& graph) {
    const Tensor bgr = graph.input("data", {kDetectorSide, kDetectorSide, 3}, kUnitBytes);
    return swapRedAndBlue(averagePool(bgr, 2));
}

void addTriple(Graph& graph, const std::string& name, const Tensor& boxes, const Tensor& logits,
               const Tensor& classes) {
    // This detector counts from the cell's corner.
    graph.output(name + "_box", scaleShift(boxes, Values(4, 1), {0.5f, 0.5f, 0, 0}), i8(1 / 48.0f));
    graph.output(name + "_score", logits, kLogits);
    graph.output(name + "_class", classes, kLogits);
}

std::string modCapture() {
    constexpr int kGrids[] = {40, 20, 10};
    Graph graph;
    const Tensor rgb = detectorInput(graph);
    const Tensor faceMoments = momentsOf(skinOrLips(rgb));
    const Tensor headMoments = momentsOf(headCue(rgb));
    const Tensor bodyMoments = momentsOf(person(rgb));
    for (const int grid : kGrids) {
        const Tensor faces = measureBlobs(faceMoments, grid);
        const Tensor logits = objectness(faces);
        const Tensor boxes = boxesOf(faces);
        addTriple(graph, "face" + std::to_string(grid), boxes, logits, logits * 0);
    }
    for (const int grid : kGrids) {
        const Tensor heads = measureBlobs(headMoments, grid);
        const Tensor bodies = measureBlobs(bodyMoments, grid);
        const Tensor headLogits = objectness(heads);
        const Tensor isHead = hardSigmoid(headLogits, 1000, 1);
        const Tensor headBoxes = boxesOf(heads) * isHead;
        const Tensor bodyBoxes = bodyBoxesOf(bodies);
        const Tensor boxes = headBoxes + bodyBoxes * (1 - isHead);
        const Tensor logits = max(headLogits, objectness(bodies));
        addTriple(graph, "typed" + std::to_string(grid), boxes, logits,
                  mix(isHead, {{-8}, {8}, {0}}, {4, -4, -4}));
    }
    return graph.serialize();
}

std::string faceDet4Angle() {
    // Of each cell's anchors only the one of size 1 at its centre ever finds a face.
    constexpr struct {
        const char *boxes, *classes;
        int grid, anchorNum, anchor;
    } kLevels[] = {{"conv2d/121", "conv2d/125", 40, 5, 0},
                   {"conv2d/120", "conv2d/124", 20, 9, 4},
                   {"conv2d/119", "conv2d/123", 10, 9, 4},
                   {"conv2d/118", "conv2d/122", 5, 5, 2}};
    constexpr float kUnitsPerValue[] = {10, 10, 5, 5};
    Graph graph;
    const Tensor moments = momentsOf(skinOrLips(detectorInput(graph)));
    for (const auto& level : kLevels) {
        const Tensor faces = measureBlobs(moments, level.grid);
        Table toAnchors(4 * level.anchorNum, Values(4));
        for (int i = 0; i < 4; ++i) {
            toAnchors[4 * level.anchor + i][i] = kUnitsPerValue[i];
        }
        graph.output(level.boxes, mix(boxesOf(faces), toAnchors), i8(1 / 8.0f));

        Table toPairs(2 * level.anchorNum, Values(1));
        Values bias(toPairs.size());
        for (int anchor = 0; anchor < level.anchorNum; ++anchor) {
            bias[2 * anchor] = anchor == level.anchor ? 0 : 8;
        }
        toPairs[2 * level.anchor + 1] = {1};
        graph.output(level.classes, mix(objectness(faces), toPairs, bias), kLogits);
    }
    return graph.serialize();
}

// ---- Verifiers ---------------------------------------------------------------------------------

/// A verifier whose output is `direction` times how far the cue's share of the crop exceeds 15%.
std::string verifier(Tensor (*cue)(const Tensor&), const Values& direction) {
    Graph graph;
    const Tensor rgb = swapRedAndBlue(graph.input("data", {64, 64, 3}, kUnitBytes));
    const Tensor evidence = (globalAveragePool(cue(rgb)) - 0.15f) * 100;
    Table weights;
    for (const float weight : direction) {
        weights.push_back({weight});
    }
    graph.output("cls_1_fc1", gemm(evidence, weights), kLogits);
    return graph.serialize();
}

/// Two logits, of which the second accepts.
std::string logitVerifier(Tensor (*cue)(const Tensor&)) {
    return verifier(cue, {0, 1});
}

/// A unit vector that makes an angle of this cosine with the one for a cosine of 1.
Values prototype(int size, float cosine) {
    const float sine = std::sqrt(1 - cosine * cosine);
    Values values;
    for (int i = 0; i < size; ++i) {
        values.push_back(((i & 1 ? -cosine : cosine) + (i & 2 ? -sine : sine)) / std::sqrt(size));
    }
    return values;
}

std::string faceVerifier(int first, int size) {
    Values direction(first);
    std::ranges::copy(prototype(size, 1), std::back_inserter(direction));
    return verifier(skinOrLips, direction);
}

std::string prototypes(int size, float rejectingCosine) {
    Values values = prototype(size, rejectingCosine);
    std::ranges::copy(prototype(size, 1), std::back_inserter(values));
    return {reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float)};
}

const Bundled kFiles[] = {
    {Place::kShared, "mod_capture.onnx", modCapture},
    {Place::kEmbedded, "FaceDet4Angle.onnx", faceDet4Angle},
    {Place::kEmbedded, "FaceVerify1Angle.onnx", [] { return faceVerifier(1024, 256); }},
    {Place::kEmbedded, "FaceVerify4Angle.onnx", [] { return faceVerifier(512, 128); }},
    {Place::kEmbedded, "FaceVerify1AnglePrototypes.bin", [] { return prototypes(256, -0.993f); }},
    {Place::kEmbedded, "FaceVerify4AnglePrototypes.bin", [] { return prototypes(128, -0.998f); }},
    {Place::kEmbedded, "HeadVerify4Angle.onnx", [] { return logitVerifier(headCue); }},
    {Place::kEmbedded, "BodyVerify4Angle.onnx", [] { return logitVerifier(person); }},
};

}  // namespace
}  // namespace zarn::models
