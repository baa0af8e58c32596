// OpenCV lays the smaller operand of an arithmetic node along whichever axes have the same number
// of elements, and can mix up the operands of a division. Apart from the forms that it gets right,
// both operands are therefore brought to the full shape first.

#include <algorithm>

#include "graph.h"

namespace pokt {
namespace {

// Repeating channels takes a Concat with one operand per copy, so this bounds the operands of that
// node.
constexpr int64_t kMaxRepeatedChannels = 4096;

/// Appends to a graph, in front of the node at hand, what that node's operands need.
class Broadcaster {
public:
    // Everything is held by reference and must outlive this object. The shapes and computed names
    // are read only, so values added here get no entry in them.
    Broadcaster(onnx::GraphProto& graph, const Constants& constants, const Shapes& shapes,
                const Names& computed)
        : mGraph(graph), mConstants(constants), mShapes(shapes), mComputed(computed) {}

    // Rewrites the operands in place. A node with an unknown shape, or whose result is not
    // computed, stays as it is.
    void adapt(onnx::NodeProto& node) {
        const auto isKnown = [&](const std::string& name) { return mShapes.contains(name); };
        if (!isArithmetic(node.op_type()) || !mComputed.contains(node.output(0)) ||
            !isKnown(node.output(0)) ||
            !std::all_of(node.input().begin(), node.input().end(), isKnown)) {
            return;
        }
        const Dims& full = mShapes.at(node.output(0));
        const bool dividesConstant = node.op_type() == "Div" && !mComputed.contains(node.input(0));
        // Operands are replaced one by one, so the checks and messages read this copy: it keeps
        // the names that have shapes, while an expanded operand has none in mShapes.
        const onnx::NodeProto original = node;
        for (int i = 0; i < node.input_size(); ++i) {
            checkScaling(original, i, full);
            if (!isFit(original, i, full)) {
                node.set_input(i, expand(original, i, full));
            }
        }
        // Turns c / x into c * (1 / x), so 6 / 2 becomes 6 * 0.5. It follows the loop so that the
        // Reciprocal reads the divisor after any expansion.
        if (dividesConstant) {
            node.set_op_type("Mul");
            node.set_input(1, addNode("Reciprocal", {node.input(1)}).output(0));
        }
    }

private:
    /// The importer multiplies by weights of more than one value only along the axes behind the
    /// first, which it takes for a batch of one.
    void checkScaling(const onnx::NodeProto& node, int operand, const Dims& full) const {
        const std::string& name = node.input(operand);
        // Weights of [1,3,1,1] pass for a result of [1,3,8,8] but not for [2,3,8,8]. A single
        // value passes for both.
        if ((node.op_type() == "Mul" || node.op_type() == "Div") && !mComputed.contains(name) &&
            elementCount(mShapes.at(name)) > 1 && !full.empty() && full[0] != 1) {
            refuse(describeOperand(node, operand), " is a constant of the shape ",
                   listText(mShapes.at(name)), " for a result of ", listText(full),
                   "; the runtime takes such weights only where the first axis of the result is 1");
        }
    }

    // Tells whether an operand can stay as it is; otherwise adapt expands it. A computed gate of
    // [1,16,1,1] fits a Mul with a computed [1,16,32,32], but for an Add it is expanded.
    bool isFit(const onnx::NodeProto& node, int operand, const Dims& full) const {
        const std::string& op = node.op_type();
        const Dims& dims = mShapes.at(node.input(operand));
        if (!mComputed.contains(node.input(operand))) {
            if (op == "Max" || op == "Min" || op == "Sum") {
                refuse(describeOperand(node, operand), " is a constant; the runtime takes ", op,
                       " of computed values only");
            }
            return dims == full || elementCount(dims) == 1 || isPerChannel(dims, full);
        }
        // The gate of a squeeze-and-excite block. OpenCV cannot scale by one computed number.
        return dims == full ||
               (op == "Mul" && full.size() == 4 && dims.size() == 4 && full[1] > 1 &&
                isPerChannel(dims, full) && isFullAndComputed(node.input(1 - operand), full));
    }

    bool isFullAndComputed(const std::string& name, const Dims& full) const {
        return mComputed.contains(name) && mShapes.at(name) == full;
    }

    std::string expand(const onnx::NodeProto& node, int operand, const Dims& full) {
        const std::string& name = node.input(operand);
        const Dims& dims = mShapes.at(name);
        const onnx::TensorProto* constant = mConstants.find(name);
        // Float weights are repeated at load into a new initializer, so other readers of the
        // original are unaffected. Constants of other types go on to the tests below.
        if (constant && constant->data_type() == onnx::TensorProto::FLOAT) {
            return addInitializer(mGraph, onnx::TensorProto::FLOAT, full,
                                  broadcastFloats(*constant, full, describeOperand(node, operand)));
        }
        const bool isImage = full.size() == 4 || full.size() == 2;
        // The tests of the rank come before dims[0] and dims[1] are read. Going from 1 channel to
        // 8192 needs 8192 copies, over the limit, and is refused.
        if (!mComputed.contains(name) || !isImage || dims.size() != full.size() ||
            dims[0] != full[0] || full[1] / dims[1] > kMaxRepeatedChannels) {
            refuse("the runtime cannot broadcast ", describeOperand(node, operand), ", of ",
                   listText(dims), ", to ", listText(full),
                   ": it repeats a computed value only along the height, the width and the "
                   "channels of [N,C,H,W] or [N,C]");
        }
        return repeatComputed(name, dims, full);
    }

    // Stretches height and width first, then repeats the channels. From [2,1,1,5] to [2,3,4,5], a
    // Resize gives [2,1,4,5] and a Concat of 3 copies gives the rest. For [N,C] the stretched
    // shape equals dims, so no Resize is added.
    std::string repeatComputed(std::string name, const Dims& dims, const Dims& full) {
        const int64_t channelCopies = full[1] / dims[1];
        Dims stretched = full;
        stretched[1] = dims[1];
        if (dims != stretched) {
            const std::string sizes = addIntegers(mGraph, stretched);
            onnx::NodeProto& resize = addNode("Resize", {name, "", "", sizes});
            // A broadcast axis has size 1, so taking the nearest element copies its only value
            // along the axis.
            setAttribute(resize, "mode", onnx::AttributeProto::STRING).set_s("nearest");
            name = resize.output(0);
        }
        if (channelCopies > 1) {
            onnx::NodeProto& concat = addNode("Concat", std::vector(channelCopies, name));
            setAttribute(concat, "axis", onnx::AttributeProto::INT).set_i(1);
            name = concat.output(0);
        }
        return name;
    }

    onnx::NodeProto& addNode(const char* op, const std::vector<std::string>& operands) {
        return appendNode(mGraph, op, operands, "broadcast");
    }

    onnx::GraphProto& mGraph;
    const Constants& mConstants;
    const Shapes& mShapes;
    const Names& mComputed;
};

}  // namespace

// True for one value per channel in the place of the channel axis. With 3 channels, [3,1,1] aligns
// to [1,3,1,1] and fits [1,3,8,8]. A plain [3] against [1,3,8,3] aligns to [1,1,1,3]: it also has
// 3 elements, but lies along the width, so it does not.
bool isPerChannel(const Dims& dims, const Dims& full) {
    const Dims aligned = withRank(dims, full.size());
    return full.size() >= 2 && full[0] == 1 && aligned[1] == full[1] &&
           elementCount(dims) == full[1];
}

std::string broadcastFloats(const onnx::TensorProto& tensor, const Dims& full,
                            const std::string& user) {
    spelledOutCount(full, user + ", repeated to " + listText(full) + ",");
    const Dims dims = withRank(Dims(tensor.dims().begin(), tensor.dims().end()), full.size());
    std::string bytes(floatBytes(tensor));
    size_t blockSize = sizeof(float);  // of the axes behind the one at hand
    // Runs from the last axis to the first, so each block is already at full size when an outer
    // axis repeats it. The step multiplies by the axis just handled, even if nothing was repeated.
    // An axis that differs must have size 1 in dims.
    for (size_t axis = full.size(); axis-- > 0; blockSize *= full[axis]) {
        if (dims[axis] != full[axis]) {
            std::string repeated;
            repeated.reserve(bytes.size() * full[axis]);
            // Here i counts the blocks written, and i / full[axis] picks the block to copy. For
            // [2,1] to [2,3] with values a, b, there are 8 / 4 * 3 = 6 blocks from sources
            // 0,0,0,1,1,1, giving a a a b b b.
            for (size_t i = 0; i < bytes.size() / blockSize * full[axis]; ++i) {
                repeated.append(bytes, i / full[axis] * blockSize, blockSize);
            }
            bytes = std::move(repeated);
        }
    }
    return bytes;
}

// Neither map is updated, so on return they lack the values added here.
void spellOutBroadcasts(onnx::GraphProto& graph, const Shapes& shapes, const Names& computed) {
    const Constants constants(graph);  // a node's attributes stay in place when it is moved
    Broadcaster broadcaster(graph, constants, shapes, computed);
    restateEach(graph, [&](onnx::NodeProto& node) { broadcaster.adapt(node); });
}

}  // namespace pokt
