// Forms that OpenCV imports without a word and then computes wrongly, each restated in operations
// that it computes rightly. What goes wrong was found by running each form.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "graph.h"

namespace pokt {
namespace {

constexpr float kInstanceNormEpsilon = 1e-5f;  // ONNX's default, which OpenCV does not know
/// OpenCV applies the scales and shifts of an InstanceNormalization through a BatchNormalization of
/// mean 0 and variance 1 with its own default epsilon, and so divides every scale by this.
const double kScaleShortfall = std::sqrt(1.0 + 1e-5);
/// Of the value [1, before, joined, after] that a softmax over several axes is computed on.
constexpr int64_t kJoinedAxis = 2;
/// The most elements that a sum or mean takes in one step. OpenCV adds them one by one into a
/// float, whose rounding grows with their count: over 960 elements its error reaches 1e-4 of the
/// sum, where a sum of sums of rows of about 30 stays near float32's rounding.
constexpr int64_t kLongestSum = 512;
/// The fewest elements of a row of such a sum in two steps: a count without a divisor that large
/// is summed in one.
constexpr int64_t kShortestRow = 16;

std::string textOf(const onnx::NodeProto& node, std::string_view name) {
    const onnx::AttributeProto* attribute = findAttribute(node, name);
    return attribute ? attribute->s() : "";
}

/// The operands of a node whose result tells a small number from 0 by far more than its size:
/// a divisor, a logarithm or root, a power below 1, a normalisation, a comparison (a cast to BOOL
/// is one by now), or a rounding.
std::vector<std::string> operandsToldFromZero(const onnx::NodeProto& node,
                                              const Constants& constants) {
    // Each name between spaces
    constexpr std::string_view kTelling =
        " Reciprocal Log Sqrt InstanceNormalization Less Greater Equal Floor Ceil ";
    const std::string& op = node.op_type();
    if (op == "Div" && hasOperand(node, 1)) {
        return {node.input(1)};
    }
    if ((op == "Pow" && hasOperand(node, 1) && mayHaveExponentBelow(node, constants, 1)) ||
        kTelling.find(" " + op + " ") != std::string_view::npos) {
        return {node.input().begin(), node.input().end()};
    }
    return {};
}

/// The operators whose result near 0 is no small number, so that they pass on no smallness of
/// their operands.
bool endsSmallness(const onnx::NodeProto& node) {
    // Each name between spaces
    constexpr std::string_view kEnding =
        " Exp Sigmoid HardSigmoid Softplus Softmax LogSoftmax Shape Not ";
    return kEnding.find(" " + node.op_type() + " ") != std::string_view::npos;
}

/// Appends in front of the node at hand the nodes that stand in for it.
class Restater : NodeAdder {
public:
    Restater(onnx::GraphProto& graph, int64_t opset, Shapes& shapes, Names& computed)
        : NodeAdder(graph, shapes, computed),
          mConstants(graph),
          mOpset(opset),
          mToldFromZero(valuesTold(
              graph,
              [&](const onnx::NodeProto& node) { return operandsToldFromZero(node, mConstants); },
              [](const onnx::NodeProto& node) { return !endsSmallness(node); })) {
        for (const onnx::ValueInfoProto& input : graph.input()) {
            mInputs.insert(input.name());
        }
        for (const onnx::NodeProto& node : graph.node()) {
            mNodeNames.insert(node.name());
            for (const std::string& operand : node.input()) {
                ++mReaders[operand];
            }
            if (node.op_type() == "Log" && node.input_size() == 1) {
                mLogOperands.insert(node.input(0));
            }
        }
        for (const onnx::ValueInfoProto& output : graph.output()) {
            ++mReaders[output.name()];
        }
    }

    void restate(onnx::NodeProto& node) {
        const std::string& op = node.op_type();
        if (op == "Concat") {
            copyInputs(node);
        } else if (op == "MatMul" && isByList(node)) {
            spellOutListProduct(node);
        } else if ((op == "MatMul" && isMergedWrongly(node)) || op == "Pow") {
            keepApartFromNext(node);
        } else if (op == "ConvTranspose") {
            keepScalesOutOfGroups(node);
        } else if (op == "PRelu") {
            spellOutPRelu(node);
        } else if (op == "BatchNormalization") {
            spellOutOverFourAxes(node);
        } else if (op == "InstanceNormalization") {
            carryOverOnePixel(node);
        } else if (op == "Resize") {
            spellOutFirstPixels(node);
        } else if (op == "Gather") {
            spellOutGather(node);
        } else if (op == "Softmax" || op == "LogSoftmax") {
            spellOutSoftmax(node);
        } else if (op == "Softplus") {
            spellOutSoftplus(node);
        } else if (op == "ReduceSum" || op == "ReduceMean") {
            sumInTwoSteps(node);
        } else if (op == "Conv" || op == "MaxPool" || op == "AveragePool") {
            spellOutOverPlane(node);
            padFlatDepthwise(node);
        } else if (op == "Mul" || op == "Div") {
            keepInfiniteFactorApart(node);
            if (op == "Mul") {
                keepEluProductApart(node);
                keepHardSigmoidApart(node);
            }
        } else if (op == "Elu" && node.output_size() == 1) {
            mEluResults.insert(node.output(0));
        } else if (op == "HardSigmoid" && isHardSwishHalf(node)) {
            mHardSwishHalves[node.output(0)] = node.input(0);
        }
    }

private:
    /// OpenCV lets the producers of a Concat's operands write straight into its result, and then
    /// never writes an input of the graph there: beside weights, or a value that it works out from
    /// weights at import, its part of the result is left as the memory was.
    void copyInputs(onnx::NodeProto& concat) {
        const auto& operands = concat.input();
        if (std::all_of(operands.begin(), operands.end(),
                        [&](const std::string& name) { return mComputed.contains(name); })) {
            return;
        }
        for (std::string& operand : *concat.mutable_input()) {
            if (mInputs.contains(operand)) {
                operand = add("Identity", {operand}, dimsOf(operand));
            }
        }
    }

    bool isByList(const onnx::NodeProto& matMul) const {
        const onnx::TensorProto* weights =
            hasOperand(matMul, 1) ? mConstants.find(matMul.input(1)) : nullptr;
        const Dims* out = matMul.output_size() == 1 ? dimsOf(matMul.output(0)) : nullptr;
        return weights && weights->dims_size() == 1 &&
               weights->data_type() == onnx::TensorProto::FLOAT && out && out->size() >= 2;
    }

    /// OpenCV multiplies by a list of weights as by a column, and keeps the column's axis of one
    /// in its result, where ONNX drops it: what follows then counts the axes wrongly, such as a
    /// reduction or a Split along an axis counted from the end. The product by the column,
    /// reshaped to the result of ONNX, leaves it no axis to keep. A result of one axis is left as
    /// it is, since OpenCV holds every value in two axes or more.
    void spellOutListProduct(onnx::NodeProto& matMul) {
        const onnx::TensorProto& weights = *mConstants.find(matMul.input(1));
        const Dims original = *dimsOf(matMul.output(0));
        Dims byColumn = original;
        byColumn.push_back(1);
        const std::string column =
            addInitializer(mGraph, onnx::TensorProto::FLOAT, {weights.dims(0), 1},
                           std::string(floatBytes(weights)));
        onnx::NodeProto& product =
            appendNode(mGraph, "MatMul", {matMul.input(0), column}, "restated");
        nameAfter(product, matMul);
        note(product.output(0), &byColumn);
        turnIntoReshape(matMul, product.output(0), original);
    }

    /// OpenCV merges an activation, or a multiplication by a number, into the MatMul of two
    /// computed values before it, and then skips it. It merges a BatchNormalization into a MatMul
    /// by weights as if the last axis were the channels, which holds for a result of two axes
    /// only.
    bool isMergedWrongly(const onnx::NodeProto& matMul) const {
        const Dims* dims = dimsOf(matMul.output(0));
        return (hasOperand(matMul, 1) && mComputed.contains(matMul.input(1))) || !dims ||
               dims->size() != 2;
    }

    /// OpenCV also merges a multiplication by a number, or an addition of one, into a Pow before
    /// it, and then raises the product or sum. An Identity after the node keeps the next apart.
    void keepApartFromNext(onnx::NodeProto& node) {
        const std::string moved = movedAside(node);
        node.set_op_type("Identity");
        node.clear_name();
        node.clear_input();
        node.clear_attribute();
        node.add_input(moved);
    }

    /// OpenCV's depthwise 3x3 convolution reads outside its input where that is one row high and
    /// about 20 or more wide and padded above and below. Padded by a Pad node, the row is right.
    void padFlatDepthwise(onnx::NodeProto& conv) {
        const Dims* in = dimsOf(conv.input(0));
        const onnx::TensorProto* weights = conv.op_type() == "Conv" && hasOperand(conv, 1)
                                               ? mConstants.find(conv.input(1))
                                               : nullptr;
        const int64_t above = listAttribute(conv, "pads", 0, 0);
        const int64_t below = listAttribute(conv, "pads", 2, 0);
        if (!in || in->size() != 4 || (*in)[2] != 1 || !weights || weights->dims_size() != 4 ||
            weights->dims(1) != 1 || weights->dims(2) != 3 || intAttribute(conv, "group", 1) == 1 ||
            listAttribute(conv, "dilations", 0, 1) != 1 || above + below == 0 ||
            textAttribute(conv, "auto_pad", "NOTSET") != "NOTSET") {
            return;
        }
        const Dims padding{0, 0, above, 0, 0, 0, below, 0};
        Dims padded = *in;
        padded[2] += above + below;
        onnx::NodeProto& pad = appendNode(mGraph, "Pad", {conv.input(0)}, "restated");
        if (mOpset < 11) {
            setList(pad, "pads", padding);
        } else {
            pad.add_input(addIntegers(mGraph, padding));
        }
        note(pad.output(0), &padded);
        conv.set_input(0, pad.output(0));
        setList(conv, "pads",
                Dims{0, listAttribute(conv, "pads", 1, 0), 0, listAttribute(conv, "pads", 3, 0)});
    }

    /// OpenCV takes a Div by weights as a product by their reciprocals, and merges a product by
    /// weights into the layer before it, whose shift or bias it multiplies by them. An infinite
    /// factor, such as the reciprocal of a divisor 0, so turns a shift or bias of 0 into NaN, and
    /// x / 0 gives NaN where ONNX gives an infinity. A Reshape of the operand to its own shape
    /// keeps the product apart; an Identity does not, after a Conv.
    void keepInfiniteFactorApart(onnx::NodeProto& node) {
        const bool isDivision = node.op_type() == "Div";
        for (const int side : {1, 0}) {
            const onnx::TensorProto* weights =
                hasOperand(node, side) ? mConstants.find(node.input(side)) : nullptr;
            const Dims* dims = node.input_size() == 2 ? dimsOf(node.input(1 - side)) : nullptr;
            if (!weights || weights->data_type() != onnx::TensorProto::FLOAT ||
                (isDivision && side == 0) || !dims || dims->empty() ||
                !mComputed.contains(node.input(1 - side))) {
                continue;
            }
            const std::string_view bytes = floatBytes(*weights);
            bool isInfinite = false;
            for (size_t offset = 0; offset < bytes.size() && !isInfinite; offset += sizeof(float)) {
                float weight;
                std::memcpy(&weight, bytes.data() + offset, sizeof weight);
                isInfinite = std::isinf(isDivision ? 1 / weight : weight);
            }
            if (isInfinite) {
                node.set_input(1 - side, reshape(node.input(1 - side), *dims));
                return;
            }
        }
    }

    /// OpenCV's importer crashes on a product whose second operand is an Elu that it has merged
    /// into a division before it, such as the Elu's square or weights times it. An Identity keeps
    /// that operand apart.
    void keepEluProductApart(onnx::NodeProto& mul) {
        if (mul.input_size() == 2 && mEluResults.contains(mul.input(1))) {
            mul.set_input(1, add("Identity", {mul.input(1)}, dimsOf(mul.input(1))));
        }
    }

    /// The HardSigmoid of x * HardSigmoid(x), which OpenCV computes as one HardSwish.
    static bool isHardSwishHalf(const onnx::NodeProto& hardSigmoid) {
        const onnx::AttributeProto* alpha = findAttribute(hardSigmoid, "alpha");
        const onnx::AttributeProto* beta = findAttribute(hardSigmoid, "beta");
        return hardSigmoid.output_size() == 1 && alpha && alpha->f() == 1.f / 6 && beta &&
               beta->f() == 0.5f;
    }

    /// OpenCV takes any Mul by such a HardSigmoid, as its second operand, for the HardSwish of the
    /// HardSigmoid's input, whatever the first operand, and its other readers then lose the
    /// HardSigmoid. Only x * HardSigmoid(x), where nothing else reads the HardSigmoid, is that
    /// HardSwish; an Identity keeps any other product apart.
    void keepHardSigmoidApart(onnx::NodeProto& mul) {
        const auto half =
            mul.input_size() == 2 ? mHardSwishHalves.find(mul.input(1)) : mHardSwishHalves.end();
        if (half == mHardSwishHalves.end() ||
            (mul.input(0) == half->second && mReaders[mul.input(1)] == 1)) {
            return;
        }
        mul.set_input(1, add("Identity", {mul.input(1)}, dimsOf(mul.input(1))));
    }

    /// OpenCV merges the scales of a BatchNormalization, or of a Mul by one number per channel,
    /// into the weights of a grouped ConvTranspose before it as if they were laid out for one
    /// group, and so scales the wrong output channels. A Reshape of the result to its own shape
    /// keeps them apart; an Identity does not.
    void keepScalesOutOfGroups(onnx::NodeProto& convTranspose) {
        const Dims* dims = dimsOf(convTranspose.output(0));
        if (intAttribute(convTranspose, "group", 1) == 1 || !dims ||
            convTranspose.output_size() != 1) {
            return;
        }
        const Dims original = *dims;
        turnIntoReshape(convTranspose, movedAside(convTranspose), original);
    }

    /// OpenCV applies the first of the slopes to the first channel, and so on, whatever their
    /// shape; ONNX lays them along the input as arithmetic does. With the input as a column of
    /// one-element channels, the slopes repeated to its shape are one per channel.
    void spellOutPRelu(onnx::NodeProto& prelu) {
        const onnx::TensorProto* slope =
            hasOperand(prelu, 1) ? mConstants.find(prelu.input(1)) : nullptr;
        if (!slope || elementCount(*slope) == 1 || slope->data_type() != onnx::TensorProto::FLOAT) {
            return;
        }
        const Dims slopeDims(slope->dims().begin(), slope->dims().end());
        const Dims* dims = dimsOf(prelu.input(0));
        if (dims && isPerChannel(slopeDims, *dims)) {
            spellOutOverFourAxes(prelu);
            return;
        }
        if (!dims) {
            refuse(describe(prelu),
                   " has slopes that are not one per channel, which the runtime lays out only "
                   "where the shape of its input is known at load; export it with fixed sizes");
        }
        const Dims original = *dims;
        const Dims column{1, elementCount(original), 1, 1};
        onnx::NodeProto& each = appendNode(
            mGraph, "PRelu",
            {reshape(prelu.input(0), column),
             addInitializer(mGraph, onnx::TensorProto::FLOAT, {column[1]},
                            broadcastFloats(*slope, original, describeOperand(prelu, 1)))},
            "restated");
        nameAfter(each, prelu);
        note(each.output(0), &column);
        turnIntoReshape(prelu, each.output(0), original);
    }

    /// OpenCV takes a PRelu or BatchNormalization of fewer than four axes into arithmetic before
    /// it, and then applies it along the wrong axis. Over four axes, [N, C, the others, 1], it is
    /// right.
    void spellOutOverFourAxes(onnx::NodeProto& node) {
        const Dims* dims = dimsOf(node.input(0));
        if (!dims || dims->size() < 2 || dims->size() >= 4 || node.output_size() != 1) {
            return;
        }
        const Dims original = *dims;
        const Dims form{original[0], original[1],
                        elementCount(std::span<const int64_t>(original).subspan(2)), 1};
        onnx::NodeProto& each =
            appendNode(mGraph, node.op_type(), {reshape(node.input(0), form)}, "restated");
        each.mutable_input()->Add(node.input().begin() + 1, node.input().end());
        each.mutable_attribute()->CopyFrom(node.attribute());
        nameAfter(each, node);
        note(each.output(0), &form);
        turnIntoReshape(node, each.output(0), original);
    }

    /// OpenCV normalises the items of a batch after the first with the wrong scales and shifts.
    /// As channels of one item, they are right. Its scales fall short of the file's by
    /// kScaleShortfall, about 5e-6 of every result, which a Log or a division after can make
    /// large; they are raised by as much.
    void spellOutBatch(onnx::NodeProto& norm) {
        if (!findAttribute(norm, "epsilon")) {
            setAttribute(norm, "epsilon", onnx::AttributeProto::FLOAT).set_f(kInstanceNormEpsilon);
        }
        if (norm.input_size() != 3) {
            return;
        }
        const Dims* dims = dimsOf(norm.input(0));
        if (!dims || dims->size() < 3 || dims->front() == 1) {
            norm.set_input(1, raisedScales(norm.input(1), 1));
            return;
        }
        const Dims original = *dims;
        Dims joined = original;
        joined[1] *= joined[0];
        joined[0] = 1;
        onnx::NodeProto& each =
            appendNode(mGraph, "InstanceNormalization",
                       {reshape(norm.input(0), joined), raisedScales(norm.input(1), original[0]),
                        repeated(norm.input(2), original[0])},
                       "restated");
        each.mutable_attribute()->CopyFrom(norm.attribute());
        each.set_name(norm.name());
        note(each.output(0), &joined);

        turnIntoReshape(norm, each.output(0), original);
    }

    /// Over one element per channel, ONNX gives the shift for a number and NaN for NaN or an
    /// infinity, as x - mean is; OpenCV gives the shift for all. Adding x * 0 carries them.
    void carryOverOnePixel(onnx::NodeProto& norm) {
        const std::string x = norm.input_size() > 0 ? norm.input(0) : "";
        spellOutBatch(norm);
        const Dims* dims = dimsOf(x);
        if (!dims || dims->size() < 3 ||
            elementCount(std::span<const int64_t>(*dims).subspan(2)) != 1 ||
            norm.output_size() != 1) {
            return;
        }
        const Dims original = *dims;
        const std::string normalised = movedAside(norm);
        const std::string carried = add("Mul", {x, addScalar(mGraph, 0.f)}, &original);
        norm.set_op_type("Add");
        norm.clear_name();
        norm.clear_attribute();
        norm.clear_input();
        norm.add_input(normalised);
        norm.add_input(carried);
    }

    /// The scales of an InstanceNormalization times kScaleShortfall, `count` times over. Scales
    /// that the file works out from weights are multiplied by a node, which OpenCV computes at
    /// import.
    std::string raisedScales(const std::string& scales, int64_t count) {
        const onnx::TensorProto* found = mConstants.find(scales);
        if (!found || found->data_type() != onnx::TensorProto::FLOAT) {
            // OpenCV computes a Mul of weights at import only where both have one shape.
            const Dims* dims = dimsOf(scales);
            if (!dims || dims->size() != 1) {
                return repeated(scales, count);
            }
            const std::vector<float> factors(dims->front(), static_cast<float>(kScaleShortfall));
            const std::string factorBytes(reinterpret_cast<const char*>(factors.data()),
                                          factors.size() * sizeof(float));
            const std::string factor =
                addInitializer(mGraph, onnx::TensorProto::FLOAT, *dims, factorBytes);
            return repeated(add("Mul", {scales, factor}, dims), count);
        }
        const std::string_view stored = floatBytes(*found);
        std::vector<float> raised(stored.size() / sizeof(float));
        std::memcpy(raised.data(), stored.data(), raised.size() * sizeof(float));
        for (float& scale : raised) {
            // A scale within 5e-6 of the largest float stays as it is rather than overflow.
            const auto up = static_cast<float>(scale * kScaleShortfall);
            scale = std::isfinite(up) ? up : scale;
        }
        std::string bytes;
        for (int64_t i = 0; i < count; ++i) {
            bytes.append(reinterpret_cast<const char*>(raised.data()),
                         raised.size() * sizeof(float));
        }
        return addInitializer(mGraph, onnx::TensorProto::FLOAT,
                              {static_cast<int64_t>(raised.size()) * count}, std::move(bytes));
    }

    /// With pytorch_half_pixel, ONNX takes the first pixel along an axis that shrinks to one;
    /// OpenCV takes the middle ones, as half_pixel does. Those axes are cut to their first pixel.
    void spellOutFirstPixels(onnx::NodeProto& resize) {
        const Dims* in = dimsOf(resize.input(0));
        const Dims* out = dimsOf(resize.output(0));
        if (textOf(resize, "mode") != "linear" ||
            textOf(resize, "coordinate_transformation_mode") != "pytorch_half_pixel" || !in ||
            !out || in->size() != out->size()) {
            return;
        }
        Dims axes;
        Dims cut = *in;
        for (size_t axis = 2; axis < in->size(); ++axis) {
            if ((*out)[axis] == 1 && (*in)[axis] > 1) {
                axes.push_back(static_cast<int64_t>(axis));
                cut[axis] = 1;
            }
        }
        if (axes.empty()) {
            return;
        }
        const std::string first =
            add("Slice",
                {resize.input(0), addIntegers(mGraph, Dims(axes.size(), 0)),
                 addIntegers(mGraph, Dims(axes.size(), 1)), addIntegers(mGraph, axes)},
                &cut);
        const std::vector<std::string> operands{first, "", "", addIntegers(mGraph, *out)};
        resize.clear_input();
        resize.mutable_input()->Add(operands.begin(), operands.end());
        setAttribute(resize, "coordinate_transformation_mode", onnx::AttributeProto::STRING)
            .set_s("half_pixel");
    }

    /// OpenCV turns a Gather of one index into a Slice and a Reshape of its own making. It counts a
    /// negative axis or index from its own end, writing out of bounds for a negative axis, and it
    /// drops the gathered axis even where a list of one index keeps it, which the layers after
    /// then misread. A Slice along a positive axis from a positive start, and a Reshape to the
    /// result that ONNX infers, it computes rightly.
    void spellOutGather(onnx::NodeProto& gather) {
        const onnx::TensorProto* indices =
            hasOperand(gather, 1) ? mConstants.find(gather.input(1)) : nullptr;
        if (!indices || elementCount(*indices) != 1) {
            return;
        }
        int64_t axis = intAttribute(gather, "axis", 0);
        int64_t index =
            integersOf(castTensor(*indices, onnx::TensorProto::INT64, describeOperand(gather, 1)))
                .front();
        const Dims* in = dimsOf(gather.input(0));
        const Dims* out = dimsOf(gather.output(0));
        if (!in || !out || in->empty()) {
            const bool isSingle = indices->dims_size() == 0;
            if (axis < 0 || index < 0 || !isSingle) {
                refuse(describe(gather), " takes ",
                       isSingle ? "the index " : "a list of the index ", std::to_string(index),
                       " on axis ", std::to_string(axis),
                       " of a value whose shape cannot be worked out at load; the runtime then "
                       "takes a single index on an axis, neither counted from the end: fold the "
                       "sizes into constants when exporting");
            }
            return;
        }
        axis += axis < 0 ? std::ssize(*in) : 0;
        const int64_t length = (*in)[axis];
        if (index < -length || index >= length) {
            refuse(describe(gather), " takes the index ", std::to_string(index), " on axis ",
                   std::to_string(axis), ", of length ", std::to_string(length),
                   "; the runtime takes an index within the axis");
        }
        index += index < 0 ? length : 0;
        Dims cut = *in;
        cut[axis] = 1;
        onnx::NodeProto& slice = appendNode(mGraph, "Slice", {}, "restated");
        note(slice.output(0), &cut);
        turnIntoSlice(slice, gather.input(0), axis, index);
        slice.set_name(gather.name());
        turnIntoReshape(gather, slice.output(0), *out);
    }

    /// The node, with its result, becomes the Slice of one index along the axis, in the form of
    /// the model's opset, which gave the bounds as attributes before 10.
    void turnIntoSlice(onnx::NodeProto& node, const std::string& value, int64_t axis,
                       int64_t index) {
        constexpr int64_t kFirstOpsetOfOperands = 10;
        node.set_op_type("Slice");
        node.clear_attribute();
        node.clear_input();
        node.add_input(value);
        const std::pair<const char*, Dims> bounds[] = {
            {"starts", {index}}, {"ends", {index + 1}}, {"axes", {axis}}};
        for (const auto& [name, list] : bounds) {
            if (mOpset >= kFirstOpsetOfOperands) {
                node.add_input(addIntegers(mGraph, list));
            } else {
                setList(node, name, list);
            }
        }
    }

    /// The importer normalises along one axis, by default the channels, and counts an axis from
    /// the end in a layout of its own, which has at least two axes. ONNX's default is the last
    /// axis, and before opset 13 it took all axes from the named one on as one. Such axes are
    /// joined into one, of a value [1, before, joined, after].
    ///
    /// OpenCV's log-softmax is the logarithm of the softmax, which is 0, and its logarithm
    /// infinite, where a logit lies far below the largest; ONNX's stays finite. It is spelled out
    /// as x - max - log(sum(exp(x - max))). OpenCV's softmax is 0 from about 80 below the largest
    /// logit on, where ONNX's is down to the least normal float, about e^-87; where a Log reads
    /// it, it is spelled out as the exponential of the log-softmax.
    void spellOutSoftmax(onnx::NodeProto& node) {
        int64_t axis = intAttribute(node, "axis", mOpset < 13 ? 1 : -1);
        const Dims* dims = dimsOf(node.input(0));
        const auto rank = dims ? std::ssize(*dims) : 0;
        if (rank > 0 && axis < 0) {
            axis += rank;
        }
        if (axis < 0 || axis >= rank) {  // where the shape is unknown
            checkOneAxis(node, axis);
            setAttribute(node, "axis", onnx::AttributeProto::INT).set_i(axis);
            return;
        }
        const Dims original = *dims;
        const int64_t end = mOpset < 13 ? rank : axis + 1;  // of the axes normalised together
        const auto isLong = [](int64_t dim) { return dim > 1; };
        const bool isLog = node.op_type() == "LogSoftmax";
        const bool isLogged = !isLog && mLogOperands.contains(node.output(0));
        if (!isLog && !isLogged &&
            std::count_if(original.begin() + axis, original.begin() + end, isLong) <= 1) {
            if (mOpset < 13) {
                axis = std::find_if(original.begin() + axis, original.end() - 1, isLong) -
                       original.begin();
            }
            setAttribute(node, "axis", onnx::AttributeProto::INT).set_i(axis);
            return;
        }
        const std::span<const int64_t> all(original);
        const Dims grouped{1, elementCount(all.first(axis)),
                           elementCount(all.subspan(axis, end - axis)),
                           elementCount(all.subspan(end))};
        const std::string value = reshape(node.input(0), grouped);
        onnx::NodeProto* last = nullptr;
        if (isLog || isLogged) {
            Dims reduced = grouped;
            reduced[kJoinedAxis] = 1;
            const std::string shifted =
                add("Sub", {value, reduce("ReduceMax", value, reduced)}, &grouped);
            const std::string sum = reduce("ReduceSum", add("Exp", {shifted}, &grouped), reduced);
            last = &appendNode(mGraph, "Sub", {shifted, add("Log", {sum}, &reduced)}, "restated");
            if (isLogged) {
                note(last->output(0), &grouped);
                last = &appendNode(mGraph, "Exp", {last->output(0)}, "restated");
            }
        } else {
            last = &appendNode(mGraph, "Softmax", {value}, "restated");
            setAttribute(*last, "axis", onnx::AttributeProto::INT).set_i(kJoinedAxis);
        }
        nameAfter(*last, node);
        note(last->output(0), &grouped);
        turnIntoReshape(node, last->output(0), original);
    }

    /// The rank of a value whose shape is unknown at load, where a Reshape gives it a list of
    /// known length; 0 where that is unknown too.
    int64_t rankBehind(const std::string& value) const {
        const auto producer = std::ranges::find_if(mGraph.node(), [&](const onnx::NodeProto& n) {
            return n.output_size() == 1 && n.output(0) == value;
        });
        const Dims* shape = producer != mGraph.node().end() && producer->op_type() == "Reshape" &&
                                    hasOperand(*producer, 1)
                                ? dimsOf(producer->input(1))
                                : nullptr;
        return shape && shape->size() == 1 ? shape->front() : 0;
    }

    /// Before opset 13, a softmax normalises together all axes from its own on, where OpenCV
    /// normalises that axis alone: the same only where it is the last.
    void checkOneAxis(const onnx::NodeProto& node, int64_t axis) const {
        const int64_t rank = mOpset < 13 ? rankBehind(node.input(0)) : 0;
        if (rank > 0 && (axis < 0 ? axis + rank : axis) < rank - 1) {
            refuse(describe(node), " normalises together the axes from ", std::to_string(axis),
                   " on of a value of ", std::to_string(rank),
                   " axes whose shape is unknown at load; the runtime normalises one axis: export "
                   "it with fixed sizes");
        }
    }

    /// OpenCV computes softplus as log1p(exp(x)), which is infinite from x = 89 on, where ONNX's
    /// is about x. As max(x, 0) + softplus(-|x|), no exponential exceeds 1. Where a node after
    /// tells a small result from 0, that form keeps the precision of one far below 0, which is
    /// about exp(x). Elsewhere max(x, 0) - log(sigmoid(|x|)), which takes about half the time, is
    /// near enough: it is off by the rounding of sigmoid(|x|) near 1, at most 6e-8, and so gives
    /// 0 below x = -17.3. NaN and both infinities come out as ONNX gives them in either form.
    void spellOutSoftplus(onnx::NodeProto& softplus) {
        const Dims* dims = dimsOf(softplus.input(0));
        const std::string x = softplus.input(0);
        const bool isPrecise =
            softplus.output_size() == 1 && mToldFromZero.contains(softplus.output(0));
        onnx::NodeProto& tail =
            isPrecise ? appendNode(mGraph, "Softplus", {add("Neg", {add("Abs", {x}, dims)}, dims)},
                                   "restated")
                      : appendNode(mGraph, "Log", {add("Sigmoid", {add("Abs", {x}, dims)}, dims)},
                                   "restated");
        nameAfter(tail, softplus);
        note(tail.output(0), dims);
        softplus.set_op_type(isPrecise ? "Add" : "Sub");
        softplus.clear_name();
        softplus.clear_attribute();
        softplus.clear_input();
        // max(x, 0) as a Clip, bounded by attributes as the importer reads them: OpenCV's Relu
        // scales what is below 0 by 0, which gives NaN for -inf.
        onnx::NodeProto& positive = appendNode(mGraph, "Clip", {x}, "restated");
        setAttribute(positive, "min", onnx::AttributeProto::FLOAT).set_f(0);
        setAttribute(positive, "max", onnx::AttributeProto::FLOAT).set_f(INFINITY);
        note(positive.output(0), dims);
        softplus.add_input(positive.output(0));
        softplus.add_input(tail.output(0));
    }

    /// A sum or mean of more than kLongestSum elements over the last axes of its operand is taken
    /// over rows of them first and then over the rows' results, which keeps its rounding near
    /// that of float32.
    void sumInTwoSteps(onnx::NodeProto& node) {
        const Dims* in = dimsOf(node.input(0));
        const Dims* out = dimsOf(node.output(0));
        const onnx::AttributeProto* axes = findAttribute(node, "axes");
        if (!in || !out || in->empty() || !isStandard(node)) {
            return;
        }
        const auto rank = std::ssize(*in);
        const int64_t first = axes ? rank - axes->ints_size() : 0;
        for (int64_t i = 0; axes && i < axes->ints_size(); ++i) {
            if (first < 0 || !std::ranges::count(axes->ints(), first + i)) {
                return;  // not the last axes, each once
            }
        }
        const std::span<const int64_t> all(*in);
        const int64_t count = elementCount(all.subspan(first));
        int64_t row = static_cast<int64_t>(std::sqrt(static_cast<double>(count)));
        while (row >= kShortestRow && count % row != 0) {
            --row;
        }
        if (count <= kLongestSum || row < kShortestRow) {
            return;
        }
        Dims rows(all.begin(), all.begin() + first);
        rows.insert(rows.end(), {count / row, row});
        const std::string value = reshape(node.input(0), rows);
        rows.back() = 1;
        const std::string partial =
            reduceNode(node.op_type(), value, rows, std::ssize(rows) - 1).output(0);
        rows[rows.size() - 2] = 1;
        onnx::NodeProto& total = reduceNode(node.op_type(), partial, rows, std::ssize(rows) - 2);
        nameAfter(total, node);
        turnIntoReshape(node, total.output(0), *out);
    }

    /// The reduction of `value` along one axis, kept, into a result of `reduced` dimensions.
    onnx::NodeProto& reduceNode(std::string_view op, const std::string& value, const Dims& reduced,
                                int64_t axis) {
        onnx::NodeProto& node = appendNode(mGraph, op, {value}, "restated");
        setList(node, "axes", Dims{axis});
        setAttribute(node, "keepdims", onnx::AttributeProto::INT).set_i(1);
        note(node.output(0), &reduced);
        return node;
    }

    /// Returns the result of the reduction along the joined axis of spellOutSoftmax.
    std::string reduce(std::string_view op, const std::string& value, const Dims& reduced) {
        return reduceNode(op, value, reduced, kJoinedAxis).output(0);
    }

    /// OpenCV pads a window over one axis alike on both sides, and misplaces or refuses some
    /// windows of auto_pad and ceil_mode there. Over a plane whose first axis is 1, it places them
    /// as ONNX says.
    void spellOutOverPlane(onnx::NodeProto& node) {
        const Dims* in = dimsOf(node.input(0));
        const Dims* out = dimsOf(node.output(0));
        const onnx::TensorProto* weights = node.op_type() == "Conv" && hasOperand(node, 1)
                                               ? mConstants.find(node.input(1))
                                               : nullptr;
        const onnx::AttributeProto* kernel = findAttribute(node, "kernel_shape");
        if ((!in || !out) && node.op_type() != "Conv" && kernel && kernel->ints_size() == 1) {
            // OpenCV pads such a window for auto_pad as if it spanned two axes, and divides by
            // a stride that it lacks.
            refuse(describe(node),
                   " spans one axis, which the runtime takes only where the shape of its input is "
                   "known at load; export it with fixed sizes");
        }
        if (!in || !out || in->size() != 3 || out->size() != 3 || node.output_size() != 1 ||
            (node.op_type() == "Conv" &&
             (!weights || weights->data_type() != onnx::TensorProto::FLOAT ||
              weights->dims_size() != 3))) {
            return;
        }
        const Dims original = *out;
        const Dims plane{(*in)[0], (*in)[1], 1, (*in)[2]};
        onnx::NodeProto& planar =
            appendNode(mGraph, node.op_type(), {reshape(node.input(0), plane)}, "restated");
        if (weights) {
            const Dims dims{weights->dims(0), weights->dims(1), 1, weights->dims(2)};
            planar.add_input(addInitializer(mGraph, onnx::TensorProto::FLOAT, dims,
                                            std::string(floatBytes(*weights))));
            if (hasOperand(node, 2)) {
                planar.add_input(node.input(2));
            }
        }
        for (const onnx::AttributeProto& attribute : node.attribute()) {
            const std::string& name = attribute.name();
            if (name == "pads") {
                setList(
                    planar, name,
                    Dims{0, listAttribute(node, name, 0, 0), 0, listAttribute(node, name, 1, 0)});
            } else if (name == "kernel_shape" || name == "strides" || name == "dilations") {
                setList(planar, name, Dims{1, listAttribute(node, name, 0, 1)});
            } else {
                *planar.add_attribute() = attribute;
            }
        }
        nameAfter(planar, node);
        const Dims planeOut{original[0], original[1], 1, original[2]};
        note(planar.output(0), &planeOut);
        turnIntoReshape(node, planar.output(0), original);
    }

    /// Gives the node that computes what `node` did the name by which the user knows it: its name,
    /// or else its result, so that a refusal or a fault found by OpenCV names a node of the file.
    void nameAfter(onnx::NodeProto& restated, const onnx::NodeProto& node) {
        if (!node.name().empty()) {
            restated.set_name(node.name());
        } else if (mNodeNames.insert(node.output(0)).second) {
            restated.set_name(node.output(0));
        }
    }

    /// Appends a copy of the node under its name, and returns the copy's result, which the node
    /// itself may then pass on.
    std::string movedAside(const onnx::NodeProto& node) {
        onnx::NodeProto& moved = appendNode(mGraph, node.op_type(), {}, "restated");
        moved.mutable_input()->CopyFrom(node.input());
        moved.mutable_attribute()->CopyFrom(node.attribute());
        nameAfter(moved, node);
        note(moved.output(0), dimsOf(node.output(0)));
        return moved.output(0);
    }

    /// Float weights `count` times over. Scales and shifts that the file computes, such as a
    /// Reshape or Slice of weights, are joined to themselves `count` times over.
    std::string repeated(const std::string& weights, int64_t count) {
        const onnx::TensorProto* found = mConstants.find(weights);
        if (!found) {
            return repeatedValue(weights, count);
        }
        const onnx::TensorProto& tensor = *found;
        std::string bytes;
        for (int64_t i = 0; i < count; ++i) {
            bytes.append(floatBytes(tensor));
        }
        return addInitializer(mGraph, onnx::TensorProto::FLOAT, {elementCount(tensor) * count},
                              std::move(bytes));
    }

    /// A computed list joined to itself `count` times over, by doubling, so that a large batch
    /// takes a few nodes only.
    std::string repeatedValue(const std::string& value, int64_t count) {
        const Dims* dims = dimsOf(value);
        const std::optional<int64_t> length =
            dims && dims->size() == 1 ? std::optional(dims->front()) : std::nullopt;
        const auto join = [&](const std::vector<std::string>& parts, int64_t copies) {
            onnx::NodeProto& concat = appendNode(mGraph, "Concat", parts, "restated");
            setAttribute(concat, "axis", onnx::AttributeProto::INT).set_i(0);
            if (length) {
                mShapes[concat.output(0)] = Dims{*length * copies};
            }
            if (mComputed.contains(value)) {
                mComputed.insert(concat.output(0));
            }
            return concat.output(0);
        };
        std::vector<std::string> parts;  // the powers of two that add up to `count`
        std::string power = value;
        for (int64_t copies = 1;; copies *= 2) {
            if (count & copies) {
                parts.push_back(power);
            }
            if (copies * 2 > count) {
                break;
            }
            power = join({power, power}, copies * 2);
        }
        return parts.size() == 1 ? parts.front() : join(parts, count);
    }

    const Constants mConstants;  // the weights stay in place while the nodes move
    const int64_t mOpset;
    /// The values that some node after tells from 0 by far more than their size.
    const Names mToldFromZero;
    Names mInputs;
    Names mNodeNames;  ///< which OpenCV takes only once each
    Names mLogOperands;
    Names mEluResults;
    std::unordered_map<std::string, int> mReaders;  ///< the nodes and outputs that read a value
    /// The input of each HardSigmoid that isHardSwishHalf takes, by its result.
    std::unordered_map<std::string, std::string> mHardSwishHalves;
};

}  // namespace

void restateMiscomputed(onnx::ModelProto& model, Shapes& shapes, Names& computed) {
    onnx::GraphProto& graph = *model.mutable_graph();
    Restater restater(graph, opsetOf(model), shapes, computed);
    restateEach(graph, [&](onnx::NodeProto& node) { restater.restate(node); });
}

}  // namespace pokt
