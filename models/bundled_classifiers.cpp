// The classifiers of glare, quality and optics.

#include "bundle.h"
#include "cues.h"

namespace zarn::models {
namespace {

constexpr Shape kPicture{224, 224, 3};

/// How much a pixel of one channel differs from its four neighbours, on average: 0 to 1.
Tensor fineDetail(const Tensor& gray) {
    const Values kernel = {0, -0.25f, 0, -0.25f, 1, -0.25f, 0, -0.25f, 0};
    return globalAveragePool(abs(filter(gray, {3}, kernel)));
}

/// Channel k wins from k times `step` of the picture being white.
std::string glare(int channelNum, float step) {
    constexpr float kSharpness = 4;
    Graph graph;
    const Tensor rgb = averagePool(graph.input("image", kPicture, kUnitBytes), 2);
    Table weights;
    Values bias;
    for (int k = 0; k < channelNum; ++k) {
        weights.push_back({kSharpness * k / step});
        bias.push_back(-kSharpness * k * (k + 1) / 2);
    }
    graph.output("scores", softmax(mix(globalAveragePool(white(rgb)), weights, bias)), kUnitBytes);
    return graph.serialize();
}

std::string quality() {
    constexpr float kSharpDetail = 0.008f;
    Graph graph;
    const Tensor rgb = graph.input("image", kPicture, kUnitBytes);
    const Tensor small = averagePool(rgb, 4);
    const Tensor sharpness = clip(fineDetail(brightness(rgb)) / kSharpDetail, 0, 1);
    const Tensor overexposed = white(small);
    const Tensor exposure = 1 - globalAveragePool(overexposed + black(small));
    graph.output("scores", concat({sharpness, exposure}), kUnitBytes);
    return graph.serialize();
}

/// Moire is fine detail all over the picture; the stages are the thirds of its mean brightness.
std::string optical(Encoding pixels, Encoding logits) {
    Graph graph;
    const Tensor luma = channels(graph.input("yuv", kPicture, pixels), 0);
    const Tensor measures = concat({fineDetail(luma), globalAveragePool(luma)});
    graph.output("logits", mix(measures, {{40, 0}, {0, -6}, {0, 0}, {0, 6}}, {-4, 3, 1, -3}),
                 logits);
    return graph.serialize();
}

const Bundled kFiles[] = {
    {Place::kShared, "spe_glare_cls_arc.onnx", [] { return glare(3, 0.1f); }},
    {Place::kShared, "spe_glare_cls_stripe.onnx", [] { return glare(5, 0.05f); }},
    {Place::kShared, "spe_glare_cls_center.onnx", [] { return glare(6, 0.02f); }},
    {Place::kShared, "spe_img_quality.onnx", quality},
    {Place::kShared, "spe_opt_cls_normal.onnx",
     [] { return optical(kUnitBytes, u8(1 / 16.0f, 128)); }},
    {Place::kShared, "spe_opt_cls_stage.onnx",
     [] { return optical(i16(1 / (255.0f * 256), -128 * 256), i16(1 / 1024.0f)); }},
};

}  // namespace
}  // namespace zarn::models
