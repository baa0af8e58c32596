// The landmark networks. The coarse one finds the skin in its crop and lays a face over it; the
// others answer with the mean face as it lies on their templates, which is the demo's drawn face.

#include <cmath>
#include <complex>
#include <numbers>

#include "algo/fot/fot_parts.h"
#include "bundle.h"
#include "cues.h"
#include "heatmaps.h"

namespace zarn::models {
namespace {

using Points = std::vector<VPointF>;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr int kHeatmapSize = 24;
constexpr int kBigHeatmapSize = 32;

// ---- The mean face, in units in which it is 160 x 200 about (0, 0) ------------------------------

constexpr VPointF kFaceHalf{80, 100};

/// Points on an oval, `step` degrees apart. 0 degrees is its left end and 90 its top.
void addArc(Points& points, VPointF centre, VPointF half, int count, float first, float step) {
    for (int i = 0; i < count; ++i) {
        const float angle = (first + static_cast<float>(i) * step) * kPi / 180;
        points.push_back(
            {centre.x - half.x * std::cos(angle), centre.y - half.y * std::sin(angle)});
    }
}

void addOval(Points& points, VPointF centre, VPointF half, int count) {
    addArc(points, centre, half, count, 0, 360.0f / static_cast<float>(count));
}

Points meanFace() {
    constexpr VPointF kEyes[] = {{-32, -18}, {32, -18}};
    constexpr VPointF kMouth{0, 52};
    constexpr VPointF kLeftOfNose[] = {{-6, -18}, {-7, -2},  {-11, 10},
                                       {-14, 18}, {-10, 23}, {-4, 25}};
    constexpr float kIrisRadius = 7;

    Points face;
    addArc(face, {}, kFaceHalf, 19, 9, -11);  // from ear to ear by the chin
    addOval(face, {-34, -40}, {20, 4}, 10);   // eyebrows
    addOval(face, {34, -40}, {20, 4}, 10);
    for (const VPointF eye : kEyes) {
        addOval(face, eye, {16, 8}, 12);
    }
    face.insert(face.end(), std::begin(kLeftOfNose), std::end(kLeftOfNose));
    for (auto point = std::rbegin(kLeftOfNose); point != std::rend(kLeftOfNose); ++point) {
        face.push_back({-point->x, point->y});
    }
    addOval(face, kMouth, {30, 12}, 12);
    addOval(face, kMouth, {22, 2}, 8);
    for (const VPointF eye : kEyes) {
        addOval(face, eye, {kIrisRadius, 0}, 2);
        face.push_back(eye);
    }
    face.push_back({0, -18});                       // between the eyes
    face.push_back({0, 18});                        // the tip of the nose
    addArc(face, {}, kFaceHalf, 24, 15.25f, 6.5f);  // the hairline
    return face;
}

/// The 41 coarse points are the first template itself, laid over the mean face so that the whole
/// face lies well inside that frame.
Points coarseFace() {
    constexpr VPointF kCentreInFrame{55, 44};
    constexpr float kUnitsPerPixel = 2.15f;
    Points face;
    for (const auto [x, y] : parts::kTotalPts) {
        face.push_back(
            {(x - kCentreInFrame.x) * kUnitsPerPixel, (y - kCentreInFrame.y) * kUnitsPerPixel});
    }
    return face;
}

/// Where the mean face's points of a part lie once its anchors are fitted to the template.
Points inFrame(const FeatureWarpDes& part) {
    using Complex = std::complex<float>;
    const auto complexOf = [](VPointF p) { return Complex{p.x, p.y}; };
    const Points face = meanFace();
    const std::span<const VPointF> templ = part.warpTempl->templPts;
    Points anchors(templ.size());
    gatherAnchors(part, (part.partId == kPartTotal103 ? coarseFace() : face).data(),
                  anchors.data());

    Complex from, to;
    for (size_t i = 0; i < templ.size(); ++i) {
        from += complexOf(anchors[i]) / static_cast<float>(templ.size());
        to += complexOf(templ[i]) / static_cast<float>(templ.size());
    }
    Complex covariance;
    float variance = 0;
    for (size_t i = 0; i < templ.size(); ++i) {
        covariance += std::conj(complexOf(anchors[i]) - from) * (complexOf(templ[i]) - to);
        variance += std::norm(complexOf(anchors[i]) - from);
    }

    Points points;
    for (const int index : part.outIdx) {
        const Complex point = to + covariance / variance * (complexOf(face[index]) - from);
        points.push_back({point.real(), point.imag()});
    }
    return points;
}

// ---- The networks ------------------------------------------------------------------------------

Tensor skinOf(const Tensor& input) {
    return skinOrLips(averagePool(input, 2) * 0.5f + 0.5f);
}

/// For each heatmap cell and each point, the distance along one axis from the point to the cell's
/// centre, in cells. The points lie at `offsets` half faces from the centre of `mass`.
Tensor distances(const Tensor& mass, Tensor (*ramp)(const Tensor&), const Values& offsets) {
    const Tensor total = globalAveragePool(mass);
    const Tensor position = ramp(mass);
    const Tensor centre = globalAveragePool(mass * position) / total;
    // An oval's mean distance from its axis is 4 / (3 pi) of its half size.
    const Tensor half = globalAveragePool(mass * abs(position - centre)) / total * (3 * kPi / 4);

    Table placing;
    for (const float offset : offsets) {
        placing.push_back({1, offset});
    }
    const Tensor cells = ramp(mass.graph->constant({kHeatmapSize, kHeatmapSize, 1}, {0}));
    const Tensor perPoint = mix(cells, Table(offsets.size(), {1}));
    return (perPoint - mix(concat({centre, half}), placing)) * kHeatmapSize;
}

std::string coarse41() {
    constexpr float kTrace = 1e-4f;  // gives a crop without skin a centre too
    Graph graph;
    const Tensor mass = closeHoles(skinOf(graph.input("data", {112, 112, 3})), 5) + kTrace;
    Values xs, ys;
    for (const auto [x, y] : coarseFace()) {
        xs.push_back(x / kFaceHalf.x);
        ys.push_back(y / kFaceHalf.y);
    }
    const Tensor dx = distances(mass, columnRamp, xs);
    const Tensor dy = distances(mass, rowRamp, ys);
    const Tensor squareX = dx * dx;
    graph.output("heatmaps", (squareX + dy * dy) * -0.5f);
    return graph.serialize();
}

/// Adds the part's input and an output of fixed heatmaps, and returns the input.
Tensor addMeanPart(Graph& graph, PartId partId, const std::string& output, int heatmapSize) {
    const FeatureWarpDes& part = *getFeatureWarpDes(partId);
    const int frameSize = part.warpTempl->dstW;
    Tensor input = graph.input("data", {frameSize, frameSize, 3});
    graph.constantOutput(output, {heatmapSize, heatmapSize, part.ptsNum()},
                         heatmapsOf(inFrame(part), frameSize, heatmapSize));
    return input;
}

std::string refiner(PartId part, const std::string& output = "heatmaps") {
    Graph graph;
    addMeanPart(graph, part, output, kHeatmapSize);
    return graph.serialize();
}

/// All points are as sure as can be once a quarter of the frame is skin.
std::string wholeFace(int heatmapSize) {
    Graph graph;
    const Tensor share =
        globalAveragePool(skinOf(addMeanPart(graph, kPartTotal103, "heatmaps", heatmapSize)));
    const Tensor doubt = clip(1 - share * 4, 0.02f, 1);
    graph.output("doubts", flatten(mix(doubt, Table(kFacePtsNum, {1}))));
    return graph.serialize();
}

const Bundled kModels[] = {
    {Place::kShared, "fo_coarsedet41.onnx", coarse41},
    {Place::kShared, "fo_coarsedet103_big.onnx", [] { return wholeFace(kBigHeatmapSize); }},
    {Place::kShared, "fo_coarsedet103_small.onnx", [] { return wholeFace(kHeatmapSize); }},
    {Place::kShared, "fo_refine_lip.onnx", [] { return refiner(kPartLip); }},
    {Place::kShared, "fo_hair_mustang_shelby.onnx", [] { return refiner(kPartHair4); }},
    {Place::kEmbedded, "fotRefineEyeBrows.onnx",
     [] { return refiner(kPartLeftEyeBrow, "conv2d/86"); }},
    {Place::kEmbedded, "fotRefineEyes.onnx", [] { return refiner(kPartLeftEye, "conv2d/86"); }},
    {Place::kEmbedded, "fotRefineNose.onnx", [] { return refiner(kPartNose, "conv2d/110"); }},
};

}  // namespace
}  // namespace zarn::models
