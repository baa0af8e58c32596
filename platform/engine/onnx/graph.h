#pragma once

// The way from a model file to a graph that OpenCV imports safely and computes rightly. Every step
// throws when the model will not do.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <onnx/onnx_pb.h>

#include "../runtime.h"

namespace pokt {

using Dims = std::vector<int64_t>;
using Names = std::unordered_set<std::string>;
/// The dimensions of the values whose shape is fixed and known.
using Shapes = std::unordered_map<std::string, Dims>;

// Far beyond any network for a camera, yet within what a host survives.
constexpr int kMaxRank = 6;
constexpr int64_t kMaxElements = int64_t{1} << 27;  ///< of one tensor; its bytes fit 32 bits
constexpr int64_t kMaxTotalElements = int64_t{1} << 30;
constexpr double kMaxMultiplications = 2e11;
/// The limits of one tensor, for the user.
constexpr std::string_view kTensorLimits = "at most 6 dimensions and 2^27 elements in a tensor";
static_assert(kMaxRank == 6 && kMaxElements == int64_t{1} << 27, "kTensorLimits tells them");

/// An input or output, with its name and dimensions inside the prepared graph.
struct Port {
    Boundary boundary;
    std::string valueName;
    Dims dims;
    bool isInGraph = true;  ///< false for an input that nothing reads
};

/// A checked model whose inputs and outputs are all floats.
struct PreparedModel {
    std::string bytes;
    /// The nodes of the graph without their weights, to name a node that the runtime fails on
    /// after the bytes are let go.
    onnx::GraphProto nodes;
    std::vector<Port> inputs;
    std::vector<Port> outputs;
    bool hasKnownSize = false;  ///< all shapes could be inferred and held against the limits
    Shapes shapes;              ///< as ONNX infers them, to tell where the runtime differs
};

/// Lets the bytes go as soon as they are parsed.
PreparedModel prepareModel(ModelBytes& bytes);

// ---- The steps, in their order -----------------------------------------------------------------

/// The weights of a graph by name, whether initializers or Constant nodes.
class Constants {
public:
    explicit Constants(const onnx::GraphProto& graph);

    /// Takes note of the node if it is a Constant.
    void add(const onnx::NodeProto& node);

    /// Null for a value that is computed.
    const onnx::TensorProto* find(const std::string& name) const;

    /// The value of a node's operand, which must be a constant of one element.
    double scalar(const onnx::NodeProto& node, int operand) const;
    /// The same for a list of whole numbers, such as axes.
    Dims list(const onnx::NodeProto& node, int operand) const;

private:
    std::unordered_map<std::string, const onnx::TensorProto*> mTensors;
};

/// Refuses, before the file is parsed, lists beyond the tensor limits and a file whose parsed form
/// would take far more memory than its bytes (wire.cpp).
void checkEncodedSizes(std::string_view bytes);

/// Refuses data and attributes that even the ONNX library would trust blindly.
void checkEncoding(const onnx::GraphProto& graph);

/// Gives the numbers of a Constant node's value_float, value_floats, value_int or value_ints as its
/// value, the one form that the steps below and OpenCV read. checkEncodedSizes has held the lists
/// against the limits.
void spellOutConstantValues(onnx::GraphProto& graph);

/// Puts every node after the nodes whose results it reads, keeping the file's order where it may.
/// Exporters and tools that join graphs do not always write them in that order.
void sortNodes(onnx::GraphProto& graph);

/// Takes the quantising nodes off the inputs and outputs, and describes them. An output's shape
/// may be left free, and its port's dimensions then stay empty.
void detachBoundaries(onnx::GraphProto& graph, PreparedModel& prepared);

/// Computes the Cast nodes of weights, as ONNX defines them.
void castConstants(onnx::GraphProto& graph);

/// Turns the nodes that compute a few integers from constants and known shapes into constants.
/// Returns whether there were any.
bool foldIntegers(onnx::GraphProto& graph, const Shapes& shapes);
/// Before opset 10, a Slice's starts and ends are attributes, and shape inference gives up on those
/// that count from the end or reach past the axis. Clamped to the axis as ONNX defines them, they
/// let the shapes behind the Slice be known. Returns whether any changed.
bool settleSliceBounds(onnx::GraphProto& graph, const Shapes& shapes);

/// Turns the Identity, Reshape, Squeeze, Unsqueeze, Flatten, Slice, Transpose and Cast nodes of
/// float weights into weights, so that the steps below see weights where the file computes them
/// from weights (layouts.cpp). Weights that nothing reads any more go at once.
void foldLayouts(onnx::GraphProto& graph);

/// Refuses operators that the runtime lacks. Returns the values that descend from an input.
Names checkOperators(const onnx::GraphProto& graph);

/// Max, Min, Sum and Concat of one operand are that operand; OpenCV takes two or more, and leaves
/// a Concat of one input as the memory was. Called before
/// adaptToChecker, which bypasses such aliases of weights.
void takeSoleOperands(onnx::GraphProto& graph);

/// Restates each Relu and Neg whose zeros may reach a divisor, where OpenCV gives such a zero
/// another sign than ONNX (zeros.cpp).
void giveZerosTheirSign(onnx::GraphProto& graph, Names& computed);

/// Restates in float operations the Cast nodes of computed values, or refuses them, and the
/// divisions of whole numbers, which ONNX cuts towards zero.
void restateCasts(onnx::GraphProto& graph, Names& computed);

/// Restates the model in an IR version and opset that the ONNX library knows. The ranges of the
/// integer inputs tell which values may hold NaN or an infinity.
void adaptToChecker(onnx::ModelProto& model, std::span<const Port> inputs);

/// Before opset 9, a Constant node holds floats only. The constants of other types that the steps
/// above compute, such as a size or a cast of weights, become weights.
void weighConstants(onnx::ModelProto& model);

/// Refuses operands that do not fit each other, and absurd needs of memory or time.
Shapes checkGraph(onnx::ModelProto& model);

/// Describes the outputs whose shape the file leaves free by the shape that checkGraph's shape
/// inference has written into them.
void takeInferredShapes(const onnx::GraphProto& graph, std::vector<Port>& outputs);

/// Refuses a model whose tensors or arithmetic, all together, are beyond the runtime.
[[noreturn]] void refuseAbsurdNeeds(int64_t elements, double multiplications);

/// Gives the weights that meet computed values as float32, where they stand for numbers.
void convertWeights(onnx::GraphProto& graph, const Names& computed);

/// Restates the nodes that OpenCV would refuse or misread.
void adaptToImporter(onnx::ModelProto& model, const Shapes& shapes);
/// Restates the nodes that OpenCV imports and then computes wrongly.
void restateMiscomputed(onnx::ModelProto& model, Shapes& shapes, Names& computed);
/// Restates the comparisons (Clip, HardSigmoid, Max, Min, Relu, max pooling, ReduceMax) of values
/// that may hold NaN or an infinity so that they carry a NaN on, as ONNX Runtime does; OpenCV's
/// pass over it (nonfinite.cpp). An integer input holds the real values of its type's range.
void keepNaN(onnx::GraphProto& graph, std::span<const Port> inputs, Shapes& shapes,
             Names& computed);
/// The values that may hold NaN or an infinity, by the same reckoning, before shapes are known.
Names mayHoldNonFinite(const onnx::GraphProto& graph, std::span<const Port> inputs);
/// Gives the operands of arithmetic the axes that OpenCV needs, and spreads the exponents of a Pow
/// over several. Notes the values that it adds.
void restateArithmetic(onnx::GraphProto& graph, Shapes& shapes, Names& computed);
/// Repeats over the result the weights of a Mul or Div whose zeros may reach a divisor, where
/// OpenCV would give such a zero another sign than ONNX (zeros.cpp).
void spellOutSignedProducts(onnx::GraphProto& graph, Shapes& shapes, Names& computed);
void spellOutBroadcasts(onnx::GraphProto& graph, const Shapes& shapes, const Names& computed);
/// Turns the Cast nodes of computed values, which restateCasts has made to hand on numbers that
/// are already of their new type, into Identity nodes. OpenCV hands a value on unchanged through
/// either, but merges a Cast into a Mul by a Constant node before it, and the Mul's other readers
/// then lose its product.
void passCastsOn(onnx::GraphProto& graph, const Names& computed);

/// Restates a Resize, or an Upsample as one, in the one mapping and rounding that the importer
/// computes rightly, from the dimensions of its input and result, or refuses it (resize.cpp).
void spellOutResize(onnx::GraphProto& graph, onnx::NodeProto& node, int64_t opset, const Dims& in,
                    const Dims& out, const Constants& constants);

// Windows that the importer places otherwise than ONNX (windows.cpp).

/// The importer computes transposed convolutions over two axes only, and without dilations.
void spellOutTransposedKernel(onnx::GraphProto& graph, onnx::NodeProto& node,
                              const onnx::TensorProto& weights);
/// It takes output_shape only beside auto_pad, misplaces the padding of auto_pad, and pads alike
/// on both sides.
void spellOutTransposedPads(onnx::NodeProto& node, const Dims& in, const Dims& out);

/// ONNX's definition and its shape inference of this version disagree on a pooling whose
/// ceil_mode leaves a last window that would start past the input. OpenCV and PyTorch drop that
/// window, as ONNX now does; explicit pads say so to all. Called before shape inference.
bool hasCeilMode(const onnx::GraphProto& graph);
void spellOutCeilMode(onnx::GraphProto& graph, const Shapes& shapes);

/// Removes the nodes, weights and inputs that no output needs. OpenCV refuses such an input, some
/// types even in such weights, and crashes on some nodes whose results nothing reads.
void dropUnread(onnx::GraphProto& graph, std::vector<Port>& inputs);
/// Makes the values of Constant nodes weights of the graph. The importer copies a Constant node's
/// value three times over, and weights once.
void liftConstants(onnx::GraphProto& graph);

// ---- Shared by the steps -----------------------------------------------------------------------

/// Add, Sub, Mul, Div, Max, Min and Sum, which broadcast their operands.
bool isArithmetic(const std::string& op);
/// The dimensions with leading ones, up to the rank.
Dims withRank(Dims dims, size_t rank);

/// Names an element type as ONNX does: "FLOAT16".
std::string typeName(int32_t type);

/// Names a node for the user: "Conv node 'stem'". A node that a step added is named by the node of
/// the file that it stands for.
std::string describe(const onnx::NodeProto& node);
/// Names an operand of a node as the operator's definition does: "operand 1 ('min') of Clip node
/// 'c'".
std::string describeOperand(const onnx::NodeProto& node, int operand);
/// A list of whole numbers for the user: "[1,3,8,8]".
std::string listText(std::span<const int64_t> values);
inline std::string listText(const google::protobuf::RepeatedField<int64_t>& values) {
    return listText(std::span(values.data(), values.size()));
}
/// A number for the user, in as few digits as tell it apart: "0.5".
std::string numberText(float value);

/// The product of the dimensions; kMaxElements + 1 when it is larger or one of them is negative.
int64_t elementCount(std::span<const int64_t> dims);
int64_t elementCount(const onnx::TensorProto& tensor);
/// The elements of a tensor that a step is about to spell out from the file's numbers, whose
/// dimensions are `dims`. Refuses, before anything is allocated, a tensor beyond the limits, as
/// "`what` would hold N elements; ...".
int64_t spelledOutCount(std::span<const int64_t> dims, std::string_view what);

/// The data of a float tensor, in whichever field they are stored.
std::string_view floatBytes(const onnx::TensorProto& tensor);
/// The same for an int64 tensor, and the way back.
Dims integersOf(const onnx::TensorProto& tensor);
std::string bytesOf(const Dims& integers);
/// Returns its name.
std::string addInitializer(onnx::GraphProto& graph, onnx::TensorProto::DataType type,
                           const Dims& dims, std::string bytes);
std::string addScalar(onnx::GraphProto& graph, float value);
/// A list of whole numbers, such as the sizes, axes or starts of a node.
std::string addIntegers(onnx::GraphProto& graph, const Dims& values);

/// The tensor in another element type, converted as a Cast node of ONNX converts. Refuses, naming
/// `user`, what ONNX leaves undefined and the types that the engine does not know.
onnx::TensorProto castTensor(const onnx::TensorProto& tensor, int32_t type,
                             const std::string& user);

/// The values that some node after comes to tell apart in a way that OpenCV may compute wrongly,
/// such as the sign of a zero: the operands that `tells(node)` gives, and the operands of each node
/// that `handsOn(node)` takes to pass that on from a result that matters. The nodes are sorted, so
/// one walk from the last node back is enough.
template <typename Tells, typename HandsOn>
Names valuesTold(const onnx::GraphProto& graph, Tells tells, HandsOn handsOn) {
    Names told;
    for (int i = graph.node_size() - 1; i >= 0; --i) {
        const onnx::NodeProto& node = graph.node(i);
        for (const std::string& operand : tells(node)) {
            told.insert(operand);
        }
        const bool matters = std::ranges::any_of(
            node.output(), [&](const std::string& name) { return told.contains(name); });
        if (matters && handsOn(node)) {
            told.insert(node.input().begin(), node.input().end());
        }
    }
    return told;
}

/// The exponents of a Pow, as floats; none where they are computed.
std::optional<std::vector<float>> exponentsOf(const onnx::NodeProto& pow,
                                              const Constants& constants);
/// Whether some exponent of a Pow may be below `bound`, or NaN. Computed ones may be anything.
bool mayHaveExponentBelow(const onnx::NodeProto& pow, const Constants& constants, float bound);

/// Whether a tensor of `dims`, laid along a value of `full` dimensions, holds one number per
/// channel.
bool isPerChannel(const Dims& dims, const Dims& full);
/// The data of float weights, repeated to the `full` dimensions as broadcasting lays them out.
/// Refuses, naming `user`, a result beyond the limits.
std::string broadcastFloats(const onnx::TensorProto& tensor, const Dims& full,
                            const std::string& user);

/// The names of the values, weights and nodes that the steps add. Each is new to the file and to
/// every name made before, since a file may hold any name, such as "3 (added weights)". While it
/// exists, it serves the preparation on its thread: the steps reach it through newName.
class NameSource {
public:
    /// Takes note of every name in the graph.
    explicit NameSource(const onnx::GraphProto& graph);
    ~NameSource();
    NameSource(const NameSource&) = delete;
    NameSource& operator=(const NameSource&) = delete;

    /// "12 (cast)".
    std::string make(std::string_view purpose);
    /// Whether the name was new, and is now taken.
    bool take(const std::string& name);

    static NameSource& current();

private:
    Names mTaken;
    int64_t mCount = 0;
    NameSource* mFormer;
};

/// A name new to the file, which tells the step that made it.
inline std::string newName(std::string_view purpose) {
    return NameSource::current().make(purpose);
}

/// Appends a node of one result, whose name tells `purpose`.
onnx::NodeProto& appendNode(onnx::GraphProto& graph, std::string_view op,
                            const std::vector<std::string>& operands, std::string_view purpose);

/// Notes on a node that the steps add or change the node of the file that it stands for, so that
/// describe names that node. A node of the file keeps no other note.
void standFor(onnx::NodeProto& node, const std::string& description);

/// Appends the nodes that restate others under names new to the file, and notes their results as
/// computed, with their dimensions where they are known.
class NodeAdder {
public:
    NodeAdder(onnx::GraphProto& graph, Shapes& shapes, Names& computed)
        : mGraph(graph), mShapes(shapes), mComputed(computed) {}

    /// Returns the name of the result, which has the dimensions `dims` where they are known.
    std::string add(std::string_view op, const std::vector<std::string>& operands,
                    const Dims* dims);
    void note(const std::string& name, const Dims* dims);
    /// Null where they are not known.
    const Dims* dimsOf(const std::string& name) const;
    /// Returns the name of the value reshaped to `dims`.
    std::string reshape(const std::string& value, const Dims& dims);
    /// The node, with its result, becomes a Reshape of `value` to `dims`.
    void turnIntoReshape(onnx::NodeProto& node, const std::string& value, const Dims& dims);

protected:
    onnx::GraphProto& mGraph;
    Shapes& mShapes;
    Names& mComputed;
};

/// Calls `add`, which appends to the graph the nodes that restate `node`, and notes on each of them
/// that it stands for that node.
template <typename Add>
void addStandingFor(onnx::GraphProto& graph, const onnx::NodeProto& node, Add add) {
    const std::string description = describe(node);
    const int first = graph.node_size();
    add();
    for (int i = first; i < graph.node_size(); ++i) {
        standFor(*graph.mutable_node(i), description);
    }
}

/// Calls `restate` on each node in turn, while the graph holds the nodes before it only, so that
/// the nodes that `restate` appends come right before the node at hand, and stand for it.
template <typename Restate>
void restateEach(onnx::GraphProto& graph, Restate restate) {
    google::protobuf::RepeatedPtrField<onnx::NodeProto> nodes;
    nodes.Swap(graph.mutable_node());
    for (onnx::NodeProto& node : nodes) {
        addStandingFor(graph, node, [&] {
            restate(node);
            graph.add_node()->Swap(&node);
        });
    }
}

const onnx::AttributeProto* findAttribute(const onnx::NodeProto& node, std::string_view name);
int64_t intAttribute(const onnx::NodeProto& node, std::string_view name, int64_t otherwise);
std::string textAttribute(const onnx::NodeProto& node, std::string_view name,
                          const char* otherwise);
/// An element of a list of integers.
int64_t listAttribute(const onnx::NodeProto& node, std::string_view name, int index,
                      int64_t otherwise);
void setList(onnx::NodeProto& node, const std::string& name, std::span<const int64_t> values);
void eraseAttribute(onnx::NodeProto& node, std::string_view name);
/// Replaces the attribute by an empty one, for the caller to fill.
onnx::AttributeProto& setAttribute(onnx::NodeProto& node, const std::string& name,
                                   onnx::AttributeProto::AttributeType type);

inline bool isStandard(const onnx::NodeProto& node) {
    return node.domain().empty() || node.domain() == "ai.onnx";
}

inline bool hasOperand(const onnx::NodeProto& node, int operand) {
    return operand < node.input_size() && !node.input(operand).empty();
}

/// The version of the standard operators that the model uses; 0 if it names none.
int64_t opsetOf(const onnx::ModelProto& model);

template <typename T, typename Predicate>
void eraseIf(google::protobuf::RepeatedPtrField<T>& list, Predicate isUnwanted) {
    int kept = 0;
    for (int i = 0; i < list.size(); ++i) {
        if (!isUnwanted(list.Get(i))) {
            list.SwapElements(kept++, i);
        }
    }
    list.DeleteSubrange(kept, list.size() - kept);
}

}  // namespace pokt
