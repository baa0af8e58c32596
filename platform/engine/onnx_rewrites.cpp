// Restates a graph, with the same meaning, in the terms that the libraries below understand.

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "onnx_graph.h"

namespace pokt {
namespace {

// What ONNX 1.12 knows.
constexpr int64_t kNewestIrVersion = 8;
// A ceiling and not a target: lowerVersion declares opset 21 as 17 but leaves 13 at 13.
constexpr int64_t kNewestOpset = 17;

void eraseAttribute(onnx::NodeProto& node, std::string_view name) {
    eraseIf(*node.mutable_attribute(), [&](const auto& a) { return a.name() == name; });
}

onnx::AttributeProto& setAttribute(onnx::NodeProto& node, const std::string& name,
                                   onnx::AttributeProto::AttributeType type) {
    eraseAttribute(node, name);
    onnx::AttributeProto& attribute = *node.add_attribute();
    attribute.set_name(name);
    attribute.set_type(type);
    return attribute;
}

// Drops the operands from index `count` on; `count` must not exceed their number.
void keepOperands(onnx::NodeProto& node, int count) {
    node.mutable_input()->DeleteSubrange(count, node.input_size() - count);
}

std::string textAttribute(const onnx::NodeProto& node, std::string_view name,
                          const char* otherwise) {
    const onnx::AttributeProto* attribute = findAttribute(node, name);
    return attribute ? attribute->s() : otherwise;
}

/// Whether this is an attribute of a later opset, at the value that leaves the meaning as it was.
bool isIdleNovelty(const onnx::NodeProto& node, const onnx::AttributeProto& attribute) {
    const std::string& name = attribute.name();
    // Tied to AveragePool, so the dilations of a MaxPool stay. A list of [1,1] is idle; [2,2]
    // changes the result and is kept on the node.
    if (name == "dilations" && node.op_type() == "AveragePool") {
        const auto& list = attribute.ints();
        return std::all_of(list.begin(), list.end(), [](int64_t n) { return n == 1; });
    }
    return ((name == "antialias" || name == "noop_with_empty_axes") && attribute.i() == 0) ||
           (name == "keep_aspect_ratio_policy" && attribute.s() == "stretch");
}

// Moves the bounds from operands 1 and 2 into attributes. A bound left out becomes the largest
// finite float of its sign, so a Clip with only an upper bound of 6 gets min -3.4e38 and max 6. A
// bound that is not one constant number is refused by scalar.
void boundsToAttributes(onnx::NodeProto& clip, const Constants& constants) {
    const auto bound = [&](int operand, float none) {
        return hasOperand(clip, operand) ? static_cast<float>(constants.scalar(clip, operand))
                                         : none;
    };
    constexpr float kHuge = std::numeric_limits<float>::max();
    setAttribute(clip, "min", onnx::AttributeProto::FLOAT).set_f(bound(1, -kHuge));
    setAttribute(clip, "max", onnx::AttributeProto::FLOAT).set_f(bound(2, kHuge));
    // Comes last, since the bounds are read from the operands that it removes.
    keepOperands(clip, 1);
}

/// The importer knows no defaults for these.
void spellOutResize(onnx::NodeProto& node, int64_t opset) {
    // Both texts are copied before anything is written, because setAttribute erases the attribute
    // that they come from.
    const std::string mode = textAttribute(node, "mode", "nearest");
    // Resize had no such attribute before opset 11 and always worked as "asymmetric"; from 11 on,
    // the default is "half_pixel".
    const std::string mapping = textAttribute(node, "coordinate_transformation_mode",
                                              opset < 11 ? "asymmetric" : "half_pixel");
    setAttribute(node, "mode", onnx::AttributeProto::STRING).set_s(mode);
    setAttribute(node, "coordinate_transformation_mode", onnx::AttributeProto::STRING)
        .set_s(mapping);
}

/// The importer refuses some types even in weights that nothing reads, such as a zero point.
void dropUnreadConstants(onnx::GraphProto& graph) {
    // Only operands of nodes count as reads; a graph output that names a tensor does not keep it.
    // One pass is enough, as a Constant has no operands whose producers its removal could leave
    // unread.
    std::unordered_set<std::string> read;
    for (const onnx::NodeProto& node : graph.node()) {
        read.insert(node.input().begin(), node.input().end());
    }
    // Frees the tensors, so a Constants built before this call must not be used after it.
    eraseIf(*graph.mutable_initializer(), [&](const auto& t) { return !read.contains(t.name()); });
    eraseIf(*graph.mutable_node(), [&](const onnx::NodeProto& node) {
        return node.op_type() == "Constant" && !read.contains(node.output(0));
    });
}

}  // namespace

void lowerVersion(onnx::ModelProto& model) {
    // Has to be read before the imports are cleared below, after which opsetOf would give 0.
    const int64_t opset = std::min(opsetOf(model), kNewestOpset);
    model.set_ir_version(kNewestIrVersion);
    model.clear_opset_import();
    // The new import has no domain, which means the standard one. It is the sole import left, so
    // the nodes' domains are cleared to match.
    model.add_opset_import()->set_version(opset);
    model.clear_functions();
    model.clear_metadata_props();
    for (onnx::NodeProto& node : *model.mutable_graph()->mutable_node()) {
        node.clear_domain();
        // What a later opset added at a value that changes nothing can go. At any other value it
        // stays, so that the meaning is not altered silently.
        eraseIf(*node.mutable_attribute(), [&](const auto& a) { return isIdleNovelty(node, a); });
    }
    dropUnreadConstants(*model.mutable_graph());
}

void adaptToImporter(onnx::ModelProto& model, const Shapes& /*shapes*/) {
    onnx::GraphProto& graph = *model.mutable_graph();
    // Built once for all nodes. This holds because the loop changes only the attributes and
    // operands of Clip and Resize, and leaves the tensors that it points to in place.
    const Constants constants(graph);
    const int64_t opset = opsetOf(model);
    for (onnx::NodeProto& node : *graph.mutable_node()) {
        const std::string& op = node.op_type();
        // A Clip with a single operand is left alone, since writing the bounds would replace any
        // that it already has as attributes.
        if (op == "Clip" && node.input_size() > 1) {
            boundsToAttributes(node, constants);
        } else if (op == "Resize") {
            spellOutResize(node, opset);
        }
    }
}

}  // namespace pokt
