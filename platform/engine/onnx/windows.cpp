// Convolutions and poolings whose windows the importer places otherwise than ONNX: each is
// restated in the terms that it takes, or refused.

#include <algorithm>
#include <vector>

#include "graph.h"

namespace pokt {
namespace {

/// The window of a pooling along one axis.
struct PoolAxis {
    int64_t size;
    int64_t reach;  ///< of the window, dilations included
    int64_t stride;
    int64_t padBefore;
    int64_t padAfter;

    int64_t windowNum(bool roundsUp) const {
        const int64_t span = size + padBefore + padAfter - reach;
        return (roundsUp ? (span + stride - 1) / stride : span / stride) + 1;
    }
};

PoolAxis poolAxis(const onnx::NodeProto& node, const Dims& in, int i) {
    const int axisNum = static_cast<int>(in.size()) - 2;
    const int64_t kernel = listAttribute(node, "kernel_shape", i, 1);
    return {in[i + 2], (kernel - 1) * listAttribute(node, "dilations", i, 1) + 1,
            listAttribute(node, "strides", i, 1), listAttribute(node, "pads", i, 0),
            listAttribute(node, "pads", i + axisNum, 0)};
}

/// Sets explicit pads in place of ceil_mode: OpenCV drops no window that would start past the
/// input, takes no ceil_mode beside auto_pad VALID, and misplaces the last window beside uneven
/// pads. Where an average counts its padding, the padding that ends the last window would count
/// too, so ceil_mode stays there unless it would drop a window.
void spellOutNodeCeilMode(onnx::NodeProto& node, const Dims& in) {
    const int axisNum = static_cast<int>(in.size()) - 2;
    if (textAttribute(node, "auto_pad", "NOTSET") == "VALID") {
        eraseAttribute(node, "auto_pad");  // no padding, as pads of 0 say
    }
    if (axisNum < 1 || textAttribute(node, "auto_pad", "NOTSET") != "NOTSET") {
        return;
    }
    const onnx::AttributeProto* given = findAttribute(node, "pads");
    const bool isPadded = given && std::ranges::any_of(given->ints(), [](int64_t p) { return p; });
    const bool countsPadding = node.op_type() == "AveragePool" && isPadded &&
                               intAttribute(node, "count_include_pad", 0) != 0;
    Dims pads(2 * axisNum);
    bool dropsWindow = false;
    for (int i = 0; i < axisNum; ++i) {
        PoolAxis axis = poolAxis(node, in, i);
        if (axis.reach > axis.size + axis.padBefore + axis.padAfter) {
            // OpenCV divides by zero on such a window.
            refuse("the window of ", describe(node), " spans ", std::to_string(axis.reach),
                   " pixels along axis ", std::to_string(i + 2), ", more than the ",
                   std::to_string(axis.size + axis.padBefore + axis.padAfter),
                   " of its padded input; the runtime takes windows that fit their input");
        }
        int64_t windowNum = axis.windowNum(true);
        if ((windowNum - 1) * axis.stride >= axis.size + axis.padBefore) {
            --windowNum;  // its window would start past the input
            dropsWindow = true;
        }
        if (windowNum != axis.windowNum(false)) {  // the padding after that ends the last window
            axis.padAfter = (windowNum - 1) * axis.stride + axis.reach - axis.size - axis.padBefore;
        }
        pads[i] = axis.padBefore;
        pads[i + axisNum] = axis.padAfter;
    }
    if (countsPadding && !dropsWindow) {
        return;
    }
    if (countsPadding) {
        refuse("the last window of ", describe(node),
               " would start past its input (ceil_mode 1), which the runtime takes only where "
               "the padding does not count (count_include_pad 0)");
    }
    if (node.op_type() == "AveragePool") {
        // Without padding of the file's, the padding that ends the last window does not count.
        setAttribute(node, "count_include_pad", onnx::AttributeProto::INT).set_i(0);
    }
    eraseAttribute(node, "ceil_mode");
    setList(node, "pads", pads);
}

/// The dimensions of a kernel of [in, out, y, x] with the dilations of `node`.
Dims dilatedDims(const onnx::TensorProto& weights, const onnx::NodeProto& node) {
    const auto reach = [&](int axis) {
        return (weights.dims(axis + 2) - 1) * listAttribute(node, "dilations", axis, 1) + 1;
    };
    return {weights.dims(0), weights.dims(1), reach(0), reach(1)};
}

/// The taps of a float kernel spread over dimensions `to`, with zeros between them.
std::string dilatedKernel(const onnx::TensorProto& weights, const Dims& to, int64_t count) {
    const int64_t height = weights.dims(2);
    const int64_t width = weights.dims(3);
    const int64_t dy = (to[2] - 1) / std::max<int64_t>(height - 1, 1);
    const int64_t dx = (to[3] - 1) / std::max<int64_t>(width - 1, 1);
    const auto* taps = reinterpret_cast<const float*>(floatBytes(weights).data());
    std::vector<float> dilated(count);
    for (int64_t plane = 0; plane < to[0] * to[1]; ++plane) {
        for (int64_t y = 0; y < height; ++y) {
            for (int64_t x = 0; x < width; ++x) {
                dilated[(plane * to[2] + y * dy) * to[3] + x * dx] =
                    taps[(plane * height + y) * width + x];
            }
        }
    }
    const auto* bytes = reinterpret_cast<const char*>(dilated.data());
    return {bytes, bytes + dilated.size() * sizeof(float)};
}

}  // namespace

/// A dilated kernel is the same kernel with zeros between its taps.
void spellOutTransposedKernel(onnx::GraphProto& graph, onnx::NodeProto& node,
                              const onnx::TensorProto& weights) {
    if (weights.dims_size() != 4) {
        refuse(describe(node), " works over ", std::to_string(weights.dims_size() - 2),
               weights.dims_size() == 3 ? " axis" : " axes",
               "; the runtime takes a ConvTranspose over two axes (height and width) only");
    }
    const onnx::AttributeProto* dilations = findAttribute(node, "dilations");
    const auto isOne = [](int64_t n) { return n == 1; };
    if (!dilations || std::all_of(dilations->ints().begin(), dilations->ints().end(), isOne)) {
        eraseAttribute(node, "dilations");
        return;
    }
    if (elementCount(weights) == 0) {
        return;  // checkGraph refuses an empty kernel
    }
    if (weights.data_type() != onnx::TensorProto::FLOAT) {
        refuse("'dilations' of ", describe(node), " is ", listText(dilations->ints()),
               "; the runtime takes them with weights of type FLOAT only");
    }
    const Dims to = dilatedDims(weights, node);
    const int64_t count = spelledOutCount(
        to, "the kernel of " + describe(node) + ", spelled out with its dilations,");
    node.set_input(
        1, addInitializer(graph, onnx::TensorProto::FLOAT, to, dilatedKernel(weights, to, count)));
    setList(node, "kernel_shape", std::span(to).subspan(2));
    eraseAttribute(node, "dilations");
}

/// Where there is less padding after than before, output_padding gives the difference.
void spellOutTransposedPads(onnx::NodeProto& node, const Dims& in, const Dims& out) {
    const std::string autoPad = textAttribute(node, "auto_pad", "NOTSET");
    const bool isDerived = autoPad != "NOTSET" || findAttribute(node, "output_shape");
    if (!isDerived && !findAttribute(node, "pads") && !findAttribute(node, "output_padding")) {
        return;
    }
    if (isDerived && (in.size() != 4 || out.size() != 4)) {
        refuse("the runtime lacks output_shape and auto_pad of ", describe(node),
               " where its shapes are not known at load");
    }
    Dims pads(4);
    Dims outputPadding(2);
    for (int i = 0; i < 2; ++i) {
        int64_t extra = listAttribute(node, "output_padding", i, 0);
        int64_t before = listAttribute(node, "pads", i, 0);
        int64_t after = listAttribute(node, "pads", i + 2, 0);
        if (isDerived) {
            const int64_t total = listAttribute(node, "strides", i, 1) * (in[i + 2] - 1) + extra +
                                  listAttribute(node, "kernel_shape", i, 1) - out[i + 2];
            before = total < 0 ? 0 : autoPad == "SAME_UPPER" ? total / 2 : total - total / 2;
            after = total < 0 ? 0 : total - before;
            extra -= std::min<int64_t>(total, 0);  // a longer result grows at the end
        }
        if (after > before) {
            refuse(describe(node), " has the pads ", listText(Dims{before, after}), " on axis ",
                   std::to_string(i + 2), isDerived ? " (from its auto_pad or output_shape)" : "",
                   "; the runtime takes as much padding before as after, or more");
        }
        pads[i] = pads[i + 2] = before;
        outputPadding[i] = extra + before - after;
        if (const int64_t stride = listAttribute(node, "strides", i, 1);
            outputPadding[i] >= stride) {
            refuse(describe(node), " lengthens its result by ", std::to_string(outputPadding[i]),
                   " on axis ", std::to_string(i + 2),
                   " (output_padding, or pads more before than after); the runtime takes less "
                   "than the stride, ",
                   std::to_string(stride));
        }
    }
    eraseAttribute(node, "auto_pad");
    eraseAttribute(node, "output_shape");
    setList(node, "pads", pads);
    setList(node, "output_padding", outputPadding);
}

bool hasCeilMode(const onnx::GraphProto& graph) {
    return std::ranges::any_of(graph.node(), [](const onnx::NodeProto& node) {
        return intAttribute(node, "ceil_mode", 0) != 0;
    });
}

void spellOutCeilMode(onnx::GraphProto& graph, const Shapes& shapes) {
    for (onnx::NodeProto& node : *graph.mutable_node()) {
        if (intAttribute(node, "ceil_mode", 0) != 0 && shapes.contains(node.input(0))) {
            spellOutNodeCeilMode(node, shapes.at(node.input(0)));
        }
    }
}

}  // namespace pokt
