// Resize and Upsample nodes: the importer knows no defaults, takes the nearest pixel in one way
// only, and derives the scale from the sizes even where one is given.

#include <algorithm>
#include <cmath>
#include <span>

#include "graph.h"

namespace pokt {
namespace {

using onnx::AttributeProto;

/// One axis of a Resize.
struct Stretch {
    int64_t from;
    int64_t to;
    double span;  ///< `from` times the scale; `to` is its whole part

    /// The source pixel that ONNX's nearest-neighbour resize takes for pixel x. An asymmetric
    /// position may also be divided by the scale in floats, as ONNX Runtime divides it: 7 / 0.35
    /// is 20 there, and a little more than 20 exactly.
    int64_t nearestSource(int64_t x, const std::string& mapping, const std::string& rounding,
                          bool isInFloats) const {
        double position = (static_cast<double>(x) + 0.5) * static_cast<double>(from) / span - 0.5;
        if (mapping == "asymmetric" && isInFloats) {
            const auto scale = static_cast<float>(span / static_cast<double>(from));
            position = static_cast<float>(x) / scale;
        } else if (mapping == "asymmetric") {
            position = static_cast<double>(x * from) / span;
        } else if (mapping == "align_corners") {
            // ONNX maps the corners onto each other by the whole lengths, whatever the scale.
            position =
                to > 1 ? static_cast<double>(x * (from - 1)) / static_cast<double>(to - 1) : 0;
        } else if (mapping == "pytorch_half_pixel" && to == 1) {
            position = 0;
        } else if (mapping == "tf_half_pixel_for_nn") {
            position += 0.5;
        }
        const double source = rounding == "floor"               ? std::floor(position)
                              : rounding == "ceil"              ? std::ceil(position)
                              : rounding == "round_prefer_ceil" ? std::floor(position + 0.5)
                                                                : std::ceil(position - 0.5);
        return std::clamp<int64_t>(static_cast<int64_t>(source), 0, from - 1);
    }

    /// The source pixel that the runtime takes: it scales by the inverse of the ratio of the
    /// sizes, in doubles, which falls short of a whole position such as 9 * 14 / 18.
    int64_t runtimeSource(int64_t x) const {
        const double scale = 1.0 / (static_cast<double>(to) / static_cast<double>(from));
        return std::min(static_cast<int64_t>(std::floor(static_cast<double>(x) * scale)), from - 1);
    }
};

/// The scales of a Resize, where they are weights or a Concat of weights as exporters write them;
/// empty where they are computed.
std::vector<float> scalesOf(const onnx::GraphProto& graph, const std::string& name,
                            const Constants& constants) {
    std::vector<std::string> parts{name};
    if (!constants.find(name)) {
        const auto producer = std::ranges::find_if(graph.node(), [&](const onnx::NodeProto& node) {
            return node.output_size() == 1 && node.output(0) == name;
        });
        if (producer == graph.node().end() || producer->op_type() != "Concat") {
            return {};
        }
        parts.assign(producer->input().begin(), producer->input().end());
    }
    std::vector<float> scales;
    for (const std::string& part : parts) {
        const onnx::TensorProto* tensor = constants.find(part);
        if (!tensor || tensor->data_type() != onnx::TensorProto::FLOAT ||
            tensor->dims_size() != 1 || elementCount(*tensor) > kMaxRank) {
            return {};
        }
        const std::string_view bytes = floatBytes(*tensor);
        const auto* first = reinterpret_cast<const float*>(bytes.data());
        scales.insert(scales.end(), first, first + bytes.size() / sizeof(float));
    }
    return scales;
}

/// The axes behind the channels; none where the shapes are unknown. ONNX sizes the result from
/// the scales where the file gives them and shape inference could not follow them.
std::vector<Stretch> stretchesOf(const Dims& in, Dims out, std::span<const float> scales) {
    constexpr double kSlack = 0.01;  // pixels: a scale such as 1.2 is not exact as a float
    const bool hasScales = std::ssize(scales) == std::ssize(in);
    std::vector<Stretch> stretches;
    if (hasScales && out.size() != in.size()) {
        out.clear();
        for (size_t axis = 0; axis < in.size(); ++axis) {
            out.push_back(static_cast<int64_t>(static_cast<double>(in[axis]) * scales[axis]));
        }
    }
    for (size_t axis = 2; axis < in.size() && in.size() == out.size(); ++axis) {
        const double span = static_cast<double>(in[axis]) * (hasScales ? scales[axis] : 0.0F);
        const auto whole = static_cast<double>(out[axis]);
        stretches.push_back({in[axis], out[axis], span > whole + kSlack ? span : whole});
    }
    return stretches;
}

/// The runtime resizes the axes behind the channels only, and keeps the batch and the channels as
/// they come.
void checkKeptAxes(const onnx::NodeProto& node, const Dims& in, const Dims& out,
                   std::span<const float> scales) {
    for (size_t axis = 0; in.size() > 2 && axis < 2; ++axis) {
        const bool hasScale = scales.size() == in.size();
        const int64_t to = out.size() == in.size() ? out[axis]
                           : hasScale
                               ? static_cast<int64_t>(static_cast<double>(in[axis]) * scales[axis])
                               : in[axis];
        if (to != in[axis]) {
            refuse(describe(node), " resizes axis ", std::to_string(axis), " from ",
                   std::to_string(in[axis]), " to ", std::to_string(to),
                   "; the runtime resizes only the axes behind the channels");
        }
        // A scale other than 1 maps the elements of an axis longer than 1 onto others, even
        // where it leaves its length as it is.
        if (hasScale && scales[axis] != 1 && in[axis] > 1) {
            refuse(describe(node), " scales axis ", std::to_string(axis), " by ",
                   numberText(scales[axis]),
                   "; the runtime resizes only the axes behind the channels");
        }
    }
}

void checkNearestPixels(const onnx::NodeProto& node, const Stretch& stretch,
                        const std::string& mapping, const std::string& rounding) {
    for (int64_t x = 0; x < stretch.to; ++x) {
        // Where a position is whole in floats only, ONNX's pixel depends on the arithmetic.
        const int64_t source = stretch.nearestSource(x, mapping, rounding, false);
        const int64_t inFloats = stretch.nearestSource(x, mapping, rounding, true);
        if (source != stretch.runtimeSource(x) || inFloats != source) {
            refuse(describe(node), " takes pixel ", std::to_string(source),
                   inFloats != source ? " (" + std::to_string(inFloats) + " in floats)" : "",
                   " of ", std::to_string(stretch.from), " for pixel ", std::to_string(x), " of ",
                   std::to_string(stretch.to), " ('", mapping, "', '", rounding,
                   "'); the runtime takes only the pixels of 'asymmetric' with 'floor' at a "
                   "whole scale: export it so, with sizes");
        }
    }
}

/// The importer knows no defaults, takes the nearest pixel in one way only, takes an unknown
/// mapping for "asymmetric", and derives the scale from the sizes even where one is given.
void spellOutMapping(onnx::NodeProto& node, int64_t opset, const std::vector<Stretch>& stretches,
                     std::span<const float> scales) {
    const std::string mode = textAttribute(node, "mode", "nearest");
    if (mode != "nearest" && mode != "linear") {
        refuse("the runtime lacks the mode '", mode, "' of ", describe(node),
               "; it takes 'nearest' and 'linear'");
    }
    const std::string rounding = textAttribute(node, "nearest_mode", "round_prefer_floor");
    std::string mapping = textAttribute(node, "coordinate_transformation_mode",
                                        opset < 11 ? "asymmetric" : "half_pixel");
    const bool isWhole = std::ranges::all_of(
        stretches, [](const Stretch& s) { return s.span == static_cast<double>(s.to); });
    if (mapping == "half_pixel_symmetric" && isWhole) {
        mapping = "half_pixel";
    }
    if (mapping == "half_pixel_symmetric" || mapping == "tf_crop_and_resize" ||
        (mapping == "tf_half_pixel_for_nn" && mode != "nearest")) {
        refuse("the runtime lacks the mapping '", mapping, "' of ", describe(node));
    }
    if (mode == "nearest" && !stretches.empty()) {
        for (const Stretch& stretch : stretches) {
            // Before opset 11 the nearest pixel is taken towards the end on an axis that shrinks,
            // and towards the start on one that grows, as ONNX Runtime takes it.
            const bool isShrunk = stretch.span < static_cast<double>(stretch.from);
            checkNearestPixels(node, stretch, mapping,
                               opset >= 11 ? rounding
                               : isShrunk  ? "ceil"
                                           : "floor");
        }
        mapping = "asymmetric";
    } else if (!isWhole) {
        refuse("the scales of ", describe(node), " give no whole size; export it with sizes");
    }
    // The runtime works the scale out from the sizes, which is the same only at a whole scale.
    const auto isFraction = [](float scale) { return scale != std::floor(scale); };
    if (stretches.empty() && std::ranges::any_of(scales, isFraction)) {
        refuse("the scales of ", describe(node),
               " are not whole, and the shape of its input is unknown; export it with sizes");
    }
    setAttribute(node, "mode", AttributeProto::STRING).set_s(mode);
    setAttribute(node, "coordinate_transformation_mode", AttributeProto::STRING).set_s(mapping);
}

}  // namespace

void spellOutResize(onnx::GraphProto& graph, onnx::NodeProto& node, int64_t opset, const Dims& in,
                    const Dims& out, const Constants& constants) {
    std::vector<float> scales;
    const bool isUpsample = node.op_type() == "Upsample";
    if (isUpsample) {
        // The Resize of opset 10, whose scales were an attribute before opset 9.
        if (const AttributeProto* listed = findAttribute(node, "scales")) {
            scales.assign(listed->floats().begin(), listed->floats().end());
            const auto* bytes = reinterpret_cast<const char*>(scales.data());
            node.add_input(addInitializer(graph, onnx::TensorProto::FLOAT, {std::ssize(scales)},
                                          {bytes, bytes + scales.size() * sizeof(float)}));
            eraseAttribute(node, "scales");
        }
    }
    const int operand = opset < 11 ? 1 : 2;
    if (scales.empty() && hasOperand(node, operand)) {
        scales = scalesOf(graph, node.input(operand), constants);
    }
    checkKeptAxes(node, in, out, scales);
    spellOutMapping(node, opset, stretchesOf(in, out, scales), scales);
    if (isUpsample) {
        node.set_op_type("Resize");
    }
}

}  // namespace pokt
