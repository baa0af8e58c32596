// Restates a graph, with the same meaning, in the terms that the libraries below understand.

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <optional>

#include "graph.h"

namespace pokt {
namespace {

using onnx::AttributeProto;

// What ONNX 1.12 knows.
constexpr int64_t kNewestIrVersion = 8;
constexpr int64_t kNewestOpset = 17;

void keepFirstOperand(onnx::NodeProto& node) {
    node.mutable_input()->DeleteSubrange(1, node.input_size() - 1);
}

/// Later opsets give as a second operand what was an attribute.
void listToAttribute(onnx::NodeProto& node, const std::string& name, const Constants& constants) {
    if (hasOperand(node, 1)) {
        setList(node, name, constants.list(node, 1));
        keepFirstOperand(node);
    }
}

// ---- For the ONNX library ----------------------------------------------------------------------

/// Whether this is an attribute of a later opset, at the value that leaves the meaning as it was.
bool isIdleNovelty(const onnx::NodeProto& node, const AttributeProto& attribute) {
    const std::string& name = attribute.name();
    if (name == "dilations" && node.op_type() == "AveragePool") {
        const auto& list = attribute.ints();
        return std::all_of(list.begin(), list.end(), [](int64_t n) { return n == 1; });
    }
    return ((name == "antialias" || name == "noop_with_empty_axes") && attribute.i() == 0) ||
           (name == "keep_aspect_ratio_policy" && attribute.s() == "stretch") ||
           (name == "num_outputs" && attribute.i() == node.output_size());
}

/// The importer needs the attribute, and without it shape inference trusts the weights' rank.
void spellOutKernel(onnx::NodeProto& conv, const Constants& constants) {
    const onnx::TensorProto* weights =
        hasOperand(conv, 1) ? constants.find(conv.input(1)) : nullptr;
    if (!weights) {
        refuse(describeOperand(conv, 1), " is computed; the runtime takes constant weights there");
    }
    if (weights->dims_size() < 3 || elementCount(*weights) == 0) {
        refuse("the weights of ", describe(conv), " have the shape ", listText(weights->dims()),
               "; the runtime takes at least three dimensions, none 0");
    }
    if (!findAttribute(conv, "kernel_shape")) {
        setList(conv, "kernel_shape",
                std::span(weights->dims().data(), weights->dims_size()).subspan(2));
    }
}

/// An empty list of axes reduces all of them, or none where noop_with_empty_axes says so.
void spellOutEmptyAxes(onnx::NodeProto& node, const Constants& constants) {
    const onnx::TensorProto* axes = hasOperand(node, 1) ? constants.find(node.input(1)) : nullptr;
    const AttributeProto* listed = findAttribute(node, "axes");
    if ((hasOperand(node, 1) && (!axes || elementCount(*axes) > 0)) ||
        (listed && listed->ints_size() > 0)) {
        eraseAttribute(node, "noop_with_empty_axes");
        return;
    }
    keepFirstOperand(node);
    if (intAttribute(node, "noop_with_empty_axes", 0) != 0) {
        node.set_op_type("Identity");
        node.clear_attribute();
    }
}

/// Exporters share equal weights through Identity nodes, which the importer cannot follow.
void bypassWeightAliases(onnx::GraphProto& graph, const Constants& constants) {
    std::unordered_map<std::string, std::string> originals;
    for (onnx::NodeProto& node : *graph.mutable_node()) {
        for (std::string& operand : *node.mutable_input()) {
            if (const auto found = originals.find(operand); found != originals.end()) {
                operand = found->second;
            }
        }
        if (node.op_type() == "Identity" && hasOperand(node, 0) && constants.find(node.input(0))) {
            originals[node.output(0)] = node.input(0);
        }
    }
    eraseIf(*graph.mutable_node(), [&](const onnx::NodeProto& node) {
        return node.op_type() == "Identity" && originals.contains(node.output(0));
    });
}

// ---- For OpenCV's importer ---------------------------------------------------------------------

/// The importer names a layer by its node, and takes no name twice. ONNX lets names repeat, and
/// tools that join graphs repeat them; the first node keeps its name, the others are numbered.
void nameNodesApart(onnx::GraphProto& graph) {
    std::unordered_map<std::string, int> copies;  // of each name so far
    for (onnx::NodeProto& node : *graph.mutable_node()) {
        int& copy = copies[node.name()];
        if (node.name().empty() || copy++ == 0) {
            continue;
        }
        std::string name = node.name() + " (" + std::to_string(copy) + ")";
        while (!NameSource::current().take(name)) {
            name = node.name() + " (" + std::to_string(++copy) + ")";
        }
        standFor(node, describe(node));
        node.set_name(name);
    }
}

/// The importer looks for an absent last operand among the weights.
void dropAbsentOperands(onnx::NodeProto& node) {
    while (node.input_size() > 1 && !hasOperand(node, node.input_size() - 1)) {
        node.mutable_input()->RemoveLast();
    }
}

void boundsToAttributes(onnx::NodeProto& clip, const Constants& constants) {
    const auto bound = [&](int operand, float none) {
        return hasOperand(clip, operand) ? static_cast<float>(constants.scalar(clip, operand))
                                         : none;
    };
    constexpr float kHuge = std::numeric_limits<float>::max();
    setAttribute(clip, "min", AttributeProto::FLOAT).set_f(bound(1, -kHuge));
    setAttribute(clip, "max", AttributeProto::FLOAT).set_f(bound(2, kHuge));
    keepFirstOperand(clip);
}

/// The importer gets the weights of a Gemm right only with one row per output.
void transposeWeights(onnx::GraphProto& graph, onnx::NodeProto& gemm, const Constants& constants) {
    const onnx::TensorProto* weights = constants.find(gemm.input(1));
    if (!weights || weights->dims_size() != 2 || weights->data_type() != onnx::TensorProto::FLOAT) {
        refuse(describeOperand(gemm, 1), " is ",
               weights ? "of type " + typeName(weights->data_type()) + " and the shape " +
                             listText(weights->dims())
                       : std::string("computed"),
               "; the runtime takes a constant matrix of type FLOAT there");
    }
    const int64_t inputNum = weights->dims(0);
    const int64_t outputNum = weights->dims(1);
    const std::string_view from = floatBytes(*weights);
    std::string to(from.size(), '\0');
    for (int64_t i = 0; i < inputNum; ++i) {
        for (int64_t o = 0; o < outputNum; ++o) {
            std::memcpy(&to[(o * inputNum + i) * sizeof(float)],
                        &from[(i * outputNum + o) * sizeof(float)], sizeof(float));
        }
    }
    gemm.set_input(
        1, addInitializer(graph, onnx::TensorProto::FLOAT, {outputNum, inputNum}, std::move(to)));
    setAttribute(gemm, "transB", AttributeProto::INT).set_i(1);
}

/// The importer takes a bias of one value per output only.
void spreadBias(onnx::GraphProto& graph, onnx::NodeProto& gemm, const Constants& constants,
                int64_t outputNum) {
    const onnx::TensorProto* bias = hasOperand(gemm, 2) ? constants.find(gemm.input(2)) : nullptr;
    if (!bias || bias->data_type() != onnx::TensorProto::FLOAT || elementCount(*bias) != 1 ||
        outputNum < 1) {
        return;
    }
    std::string repeated;
    for (int64_t i = 0; i < outputNum; ++i) {
        repeated.append(floatBytes(*bias));
    }
    gemm.set_input(
        2, addInitializer(graph, onnx::TensorProto::FLOAT, {outputNum}, std::move(repeated)));
}

/// The starts, ends, axes and steps of a Slice, each one per axis that it cuts; none where one is
/// not a constant list.
std::optional<std::array<Dims, 4>> sliceLists(const onnx::NodeProto& node,
                                              const Constants& constants) {
    std::array<Dims, 4> lists;
    for (int operand = 1; operand < std::min(node.input_size(), 5); ++operand) {
        const onnx::TensorProto* list =
            hasOperand(node, operand) ? constants.find(node.input(operand)) : nullptr;
        if (!list || list->data_type() != onnx::TensorProto::INT64) {
            return {};
        }
        lists[operand - 1] = integersOf(*list);
    }
    const size_t count = lists[0].size();
    if (lists[2].empty()) {
        lists[2].resize(count);
        std::iota(lists[2].begin(), lists[2].end(), 0);
    }
    lists[3].resize(count, 1);
    if (lists[1].size() != count || lists[2].size() != count) {
        return {};
    }
    return lists;
}

/// The importer takes the axes of a Slice in rising order and without gaps, and no step below 1.
void spellOutSlice(onnx::GraphProto& graph, onnx::NodeProto& node, const Constants& constants,
                   int64_t rank) {
    const auto lists = sliceLists(node, constants);
    if (!lists) {
        return;
    }
    const auto& [starts, ends, axes, steps] = *lists;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i] < 1) {
            refuse(describe(node), " has the step ", std::to_string(steps[i]), " on axis ",
                   std::to_string(axes[i]),
                   "; the runtime takes steps of 1 or more, and no reversal");
        }
    }
    std::map<int64_t, std::array<int64_t, 3>> byAxis;  // the start, end and step of each axis
    for (size_t i = 0; i < axes.size(); ++i) {
        byAxis[axes[i] < 0 ? axes[i] + rank : axes[i]] = {starts[i], ends[i], steps[i]};
    }
    const bool isPlain = std::ranges::is_sorted(axes) && !axes.empty() && axes[0] >= 0 &&
                         axes.back() - axes[0] + 1 == std::ssize(axes);
    if (isPlain || byAxis.size() != axes.size() || rank == 0 || byAxis.begin()->first < 0) {
        return;
    }
    for (int64_t axis = byAxis.begin()->first; axis < byAxis.rbegin()->first; ++axis) {
        byAxis.try_emplace(axis, std::array<int64_t, 3>{0, INT64_MAX, 1});
    }
    node.mutable_input()->DeleteSubrange(1, node.input_size() - 1);
    for (int part = 0; part < 4; ++part) {
        Dims values;
        for (const auto& [axis, cut] : byAxis) {
            values.push_back(part == 2 ? axis : cut[part < 2 ? part : 2]);
        }
        node.add_input(addIntegers(graph, values));
    }
}

/// The importer takes one index per Gather.
void checkGather(const onnx::NodeProto& node, const Constants& constants) {
    const onnx::TensorProto* indices =
        hasOperand(node, 1) ? constants.find(node.input(1)) : nullptr;
    if (indices && elementCount(*indices) > 1) {
        refuse(describe(node), " takes ", std::to_string(elementCount(*indices)),
               " indices at once on axis ", std::to_string(intAttribute(node, "axis", 0)),
               "; the runtime takes one index per Gather: export it as Slice and Concat nodes");
    }
}

/// The importer counts a negative axis in its own layout, which has at least two axes: on a list,
/// it takes the wrong axis, and a softmax then writes past its buffers.
void spellOutAxis(onnx::NodeProto& node, size_t rank) {
    const int64_t axis = intAttribute(node, "axis", 0);
    if (axis < 0 && rank > 0) {
        setAttribute(node, "axis", AttributeProto::INT).set_i(axis + static_cast<int64_t>(rank));
    }
}

/// The same for the axes of a reduction, from which OpenCV works out shapes that do not fit its
/// data, and then divides by zero.
void spellOutReducedAxes(onnx::NodeProto& node, size_t rank) {
    const onnx::AttributeProto* axes = findAttribute(node, "axes");
    if (!axes || std::ranges::none_of(axes->ints(), [](int64_t axis) { return axis < 0; })) {
        return;
    }
    if (rank == 0) {
        refuse(describe(node),
               " counts axes from the end, which the runtime takes only where the "
               "rank of its input is known at load");
    }
    Dims counted(axes->ints().begin(), axes->ints().end());
    for (int64_t& axis : counted) {
        axis += axis < 0 ? static_cast<int64_t>(rank) : 0;
    }
    setList(node, "axes", counted);
}

/// A dilated ConvTranspose is computed with zero taps between those of its kernel, which turn a
/// NaN or an infinity of its input into NaN at outputs that ONNX does not reach from it.
void keepFiniteUndilated(const onnx::NodeProto& convTranspose) {
    const onnx::AttributeProto* dilations = findAttribute(convTranspose, "dilations");
    if (dilations && std::ranges::any_of(dilations->ints(), [](int64_t d) { return d != 1; })) {
        refuse("'dilations' of ", describe(convTranspose), " is ", listText(dilations->ints()),
               ", and its input may hold NaN or an infinity, which the zero taps that the runtime "
               "puts between those of its kernel would spread; the runtime takes a dilated "
               "ConvTranspose of values that stay finite only");
    }
}

/// The importer misreads the axes of Squeeze and Unsqueeze, which say nothing that a Reshape
/// cannot.
void turnIntoReshape(onnx::GraphProto& graph, onnx::NodeProto& node, const Dims& out) {
    node.set_op_type("Reshape");
    node.clear_attribute();
    keepFirstOperand(node);
    node.add_input(addIntegers(graph, out));
}

/// The importer takes SAME_LOWER for SAME_UPPER, and an AveragePool padded by auto_pad leaves the
/// padding out of its count. Explicit pads say what ONNX means.
void spellOutSamePads(onnx::NodeProto& node, const Dims& in, const Dims& out) {
    const std::string autoPad = textAttribute(node, "auto_pad", "");
    if (in.size() < 3 || in.size() != out.size()) {
        refuse("the runtime lacks auto_pad ", autoPad, " of ", describe(node),
               " where its shapes are not known at load, or on fewer than three axes");
    }
    const bool isLower = autoPad == "SAME_LOWER";
    const int axisNum = static_cast<int>(in.size()) - 2;
    Dims pads(2 * axisNum);
    for (int i = 0; i < axisNum; ++i) {
        const int64_t reach = (listAttribute(node, "kernel_shape", i, 1) - 1) *
                                  listAttribute(node, "dilations", i, 1) +
                              1;
        const int64_t covered = (out[i + 2] - 1) * listAttribute(node, "strides", i, 1) + reach;
        const int64_t total = std::max<int64_t>(covered - in[i + 2], 0);
        pads[i] = isLower ? total - total / 2 : total / 2;
        pads[i + axisNum] = total - pads[i];
    }
    eraseAttribute(node, "auto_pad");
    setList(node, "pads", pads);
}

bool isPadded(const onnx::NodeProto& node) {
    const AttributeProto* pads = findAttribute(node, "pads");
    return textAttribute(node, "auto_pad", "").starts_with("SAME") ||
           (pads &&
            std::any_of(pads->ints().begin(), pads->ints().end(), [](int64_t n) { return n > 0; }));
}

/// The importer skips count_include_pad, and counts the padding in the files of one producer.
void chooseProducer(onnx::ModelProto& model) {
    const onnx::NodeProto* counted = nullptr;
    const onnx::NodeProto* leftOut = nullptr;
    for (const onnx::NodeProto& node : model.graph().node()) {
        if (node.op_type() == "AveragePool" && isPadded(node)) {
            (intAttribute(node, "count_include_pad", 0) != 0 ? counted : leftOut) = &node;
        }
    }
    if (counted && leftOut) {
        refuse(describe(*counted), " counts its padding and ", describe(*leftOut),
               " does not; the runtime takes the same count_include_pad in all padded AveragePool "
               "nodes of a model");
    }
    model.set_producer_name(counted ? "pytorch" : "");
}

}  // namespace

void spellOutConstantValues(onnx::GraphProto& graph) {
    for (onnx::NodeProto& node : *graph.mutable_node()) {
        const AttributeProto* attribute = node.op_type() == "Constant" && node.attribute_size() == 1
                                              ? &node.attribute(0)
                                              : nullptr;
        const std::string kind = attribute ? attribute->name() : "";
        onnx::TensorProto tensor;
        if (kind == "value_float" || kind == "value_floats") {
            const bool isList = kind == "value_floats";
            const std::vector<float> values =
                isList ? std::vector<float>(attribute->floats().begin(), attribute->floats().end())
                       : std::vector<float>{attribute->f()};
            tensor.set_data_type(onnx::TensorProto::FLOAT);
            tensor.set_raw_data(values.data(), values.size() * sizeof(float));
            if (isList) {
                tensor.add_dims(std::ssize(values));
            }
        } else if (kind == "value_int" || kind == "value_ints") {
            const bool isList = kind == "value_ints";
            const Dims values = isList ? Dims(attribute->ints().begin(), attribute->ints().end())
                                       : Dims{attribute->i()};
            tensor.set_data_type(onnx::TensorProto::INT64);
            tensor.set_raw_data(bytesOf(values));
            if (isList) {
                tensor.add_dims(std::ssize(values));
            }
        } else {
            continue;
        }
        *setAttribute(node, "value", AttributeProto::TENSOR).mutable_t() = std::move(tensor);
        eraseAttribute(node, kind);
    }
}

void adaptToChecker(onnx::ModelProto& model, std::span<const Port> inputs) {
    const int64_t opset = opsetOf(model);
    model.set_ir_version(kNewestIrVersion);
    model.clear_opset_import();
    model.add_opset_import()->set_version(std::min(opset, kNewestOpset));
    model.clear_functions();
    model.clear_metadata_props();

    const Constants constants(model.graph());
    bypassWeightAliases(*model.mutable_graph(), constants);
    // Only a dilated ConvTranspose needs to know which values may not be finite.
    const bool hasTransposed = std::ranges::any_of(
        model.graph().node(), [](const auto& node) { return node.op_type() == "ConvTranspose"; });
    const Names nonFinite = hasTransposed ? mayHoldNonFinite(model.graph(), inputs) : Names();
    for (onnx::NodeProto& node : *model.mutable_graph()->mutable_node()) {
        const std::string& op = node.op_type();
        node.clear_domain();
        eraseIf(*node.mutable_attribute(), [&](const auto& a) { return isIdleNovelty(node, a); });
        if (op == "Conv" || op == "ConvTranspose") {
            spellOutKernel(node, constants);
        }
        if (op == "ConvTranspose" && hasOperand(node, 0) && nonFinite.contains(node.input(0))) {
            keepFiniteUndilated(node);
        }
        if (op == "ConvTranspose") {
            spellOutTransposedKernel(*model.mutable_graph(), node, *constants.find(node.input(1)));
        } else if (op == "ReduceSum" || op == "ReduceMean" || op == "ReduceMax") {
            spellOutEmptyAxes(node, constants);
        }
        if (op == "ReduceMean" || op == "ReduceMax") {
            listToAttribute(node, "axes", constants);
        }
    }
}

void weighConstants(onnx::ModelProto& model) {
    constexpr int64_t kFirstOpsetOfAnyConstant = 9;
    if (opsetOf(model) >= kFirstOpsetOfAnyConstant) {
        return;
    }
    onnx::GraphProto& graph = *model.mutable_graph();
    eraseIf(*graph.mutable_node(), [&](const onnx::NodeProto& node) {
        const auto* value = node.op_type() == "Constant" ? findAttribute(node, "value") : nullptr;
        const int32_t type = value && value->has_t() ? value->t().data_type() : 0;
        if (!type || type == onnx::TensorProto::FLOAT || type == onnx::TensorProto::DOUBLE ||
            type == onnx::TensorProto::FLOAT16) {
            return false;
        }
        onnx::TensorProto& weights = *graph.add_initializer();
        weights = value->t();
        weights.set_name(node.output(0));
        return true;
    });
}

void adaptToImporter(onnx::ModelProto& model, const Shapes& shapes) {
    const auto dimsOf = [&](const std::string& name) {
        return shapes.contains(name) ? shapes.at(name) : Dims{};
    };
    nameNodesApart(*model.mutable_graph());
    const Constants constants(model.graph());
    const int64_t opset = opsetOf(model);
    for (onnx::NodeProto& node : *model.mutable_graph()->mutable_node()) {
        const std::string& op = node.op_type();
        dropAbsentOperands(node);
        if (op == "Clip" && node.input_size() > 1) {
            boundsToAttributes(node, constants);
        } else if (op == "Resize" || op == "Upsample") {
            spellOutResize(*model.mutable_graph(), node, opset, dimsOf(node.input(0)),
                           dimsOf(node.output(0)), constants);
        } else if (op == "Split" || op == "ReduceSum") {
            listToAttribute(node, op == "Split" ? "split" : "axes", constants);
        } else if ((op == "Squeeze" || op == "Unsqueeze") && !dimsOf(node.output(0)).empty()) {
            turnIntoReshape(*model.mutable_graph(), node, dimsOf(node.output(0)));
        } else if (op == "Gemm") {
            const Dims& out = dimsOf(node.output(0));
            spreadBias(*model.mutable_graph(), node, constants, out.empty() ? 0 : out.back());
            if (intAttribute(node, "transB", 0) == 0) {
                transposeWeights(*model.mutable_graph(), node, constants);
            }
        } else if (op == "ConvTranspose") {
            spellOutTransposedPads(node, dimsOf(node.input(0)), dimsOf(node.output(0)));
        } else if (op == "Slice" && opset >= 10) {
            spellOutSlice(*model.mutable_graph(), node, constants,
                          std::ssize(dimsOf(node.input(0))));
        } else if (op == "Gather") {
            checkGather(node, constants);
        } else if (const std::string autoPad = textAttribute(node, "auto_pad", "");
                   autoPad == "SAME_LOWER" || (autoPad == "SAME_UPPER" && op == "AveragePool" &&
                                               intAttribute(node, "count_include_pad", 0) != 0)) {
            spellOutSamePads(node, dimsOf(node.input(0)), dimsOf(node.output(0)));
        }
        if (op == "Concat" || op == "Split" || op == "Softmax" || op == "LogSoftmax") {
            spellOutAxis(node, dimsOf(node.output(0)).size());
        }
        if (op == "ReduceSum" || op == "ReduceMean" || op == "ReduceMax") {
            spellOutReducedAxes(node, dimsOf(node.input(0)).size());
        }
    }
    chooseProducer(model);
}

void dropUnread(onnx::GraphProto& graph, std::vector<Port>& inputs) {
    // From the outputs back, a node is read where a node that is read, or an output, reads one of
    // its results.
    Names read;
    for (const onnx::ValueInfoProto& output : graph.output()) {
        read.insert(output.name());
    }
    std::vector<bool> isNodeRead(graph.node_size());
    for (int i = graph.node_size() - 1; i >= 0; --i) {
        const onnx::NodeProto& node = graph.node(i);
        isNodeRead[i] = std::ranges::any_of(
            node.output(), [&](const std::string& name) { return read.contains(name); });
        if (isNodeRead[i]) {
            read.insert(node.input().begin(), node.input().end());
        }
    }
    const auto isUnread = [&](const auto& value) { return !read.contains(value.name()); };
    eraseIf(*graph.mutable_initializer(), isUnread);
    eraseIf(*graph.mutable_input(), isUnread);
    size_t index = 0;
    eraseIf(*graph.mutable_node(), [&](const onnx::NodeProto&) { return !isNodeRead[index++]; });
    for (Port& input : inputs) {
        input.isInGraph = read.contains(input.valueName);
    }
}

void liftConstants(onnx::GraphProto& graph) {
    // OpenCV takes small constants in other ways as weights than as Constant nodes, some of which
    // fail; it is the large ones that matter to memory, and those are the weights of a layer.
    constexpr int64_t kMinLiftedElements = int64_t{1} << 16;
    Names leading;  // the values that a node reads as its first operand, or that are outputs
    for (const onnx::NodeProto& node : graph.node()) {
        if (node.input_size() > 0) {
            leading.insert(node.input(0));
        }
    }
    for (const onnx::ValueInfoProto& output : graph.output()) {
        leading.insert(output.name());
    }
    google::protobuf::RepeatedPtrField<onnx::NodeProto> nodes;
    nodes.Swap(graph.mutable_node());
    for (onnx::NodeProto& node : nodes) {
        const auto* value = node.op_type() == "Constant" && node.attribute_size() == 1 &&
                                    node.attribute(0).name() == "value" && node.attribute(0).has_t()
                                ? &node.attribute(0).t()
                                : nullptr;
        if (value && value->data_type() == onnx::TensorProto::FLOAT &&
            elementCount(*value) >= kMinLiftedElements && !leading.contains(node.output(0))) {
            onnx::TensorProto& weights = *graph.add_initializer();
            weights.Swap(node.mutable_attribute(0)->mutable_t());
            weights.set_name(node.output(0));
        } else {
            graph.add_node()->Swap(&node);
        }
    }
}

}  // namespace pokt
