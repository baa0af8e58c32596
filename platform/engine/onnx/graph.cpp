/*
 * Turns the bytes of an ONNX file into a PreparedModel: prepareModel parses them, runs a fixed
 * sequence of checks and rewriting steps on one model in place, and serializes the result. The
 * rest are the tools of those steps. Constants finds tensors by name without copying them,
 * NodeAdder appends nodes while recording their names and shapes, and free functions read and set
 * attributes, count elements and word messages. A NameSource registers itself for the thread while
 * it lives, so it has to exist before a step asks for the current one. Models that cannot be taken
 * end in refuse, with a text that names the node as the file had it.
 */
#include "graph.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include <onnx/defs/schema.h>

namespace pokt {
namespace {

/// The first element of a tensor, whose data checkEncoding has held against its dimensions.
template <typename T, typename List>
double firstElement(const onnx::TensorProto& tensor, const List& list) {
    if (!list.empty()) {
        return list[0];
    }
    // Without a typed list the value lies in the raw bytes, which need not be aligned for T, hence
    // the copy. The typed list may be wider than T: ONNX keeps 8 and 16 bit integers in
    // int32_data.
    T value;
    std::memcpy(&value, tensor.raw_data().data(), sizeof value);
    return value;
}

/// Each size that a graph works out from a shape may reveal the shapes behind it.
Shapes settleShapes(onnx::ModelProto& model) {
    // Bounds the rounds of folding and checking. After each round that changed something the
    // shapes are worked out anew, so those returned always belong to the final graph, also when
    // the limit ends the loop.
    constexpr int kMaxRounds = 64;
    const auto check = [&] {
        weighConstants(model);
        return checkGraph(model);
    };
    Shapes shapes = check();
    const auto settle = [&] {
        // Kept in a variable because both steps have to run; in a plain || a successful fold would
        // skip the slices.
        const bool hasFolded = foldIntegers(*model.mutable_graph(), shapes);
        return settleSliceBounds(*model.mutable_graph(), shapes) || hasFolded;
    };
    for (int round = 0; round < kMaxRounds && settle(); ++round) {
        shapes = check();
    }
    return shapes;
}

/// The source of the preparation on this thread. Loads take turns, but a host may prepare
/// models on several threads.
thread_local NameSource* gNameSource = nullptr;

// Copies the nodes without the initializers and empties the Constants, so the result describes the
// graph without carrying its weights.
onnx::GraphProto nodesOf(const onnx::GraphProto& graph) {
    onnx::GraphProto nodes;
    *nodes.mutable_node() = graph.node();
    for (onnx::NodeProto& node : *nodes.mutable_node()) {
        if (node.op_type() == "Constant") {
            node.clear_attribute();
        }
    }
    return nodes;
}

}  // namespace

PreparedModel prepareModel(ModelBytes& bytes) {
    onnx::ModelProto model;
    const std::string_view file = bytes.view();
    checkEncodedSizes(file);
    // The order counts: the graph and opset are looked at only once parsing has succeeded. opsetOf
    // gives 0 for a model that imports no ONNX opset, which is refused here too.
    if (!model.ParseFromArray(file.data(), static_cast<int>(file.size())) || !model.has_graph() ||
        opsetOf(model) < 1) {
        refuse("it is not an ONNX file, or it is damaged or cut short");
    }
    // The parsed model has its own copy of the data. The view in file refers to the bytes given up
    // here and must not be read any more.
    bytes.release();
    model.DiscardUnknownFields();
    // Each node of the file is named as the file has it, also once a step has changed it in place.
    for (onnx::NodeProto& node : *model.mutable_graph()->mutable_node()) {
        node.clear_doc_string();  // it holds the notes of standFor
        // The doc string has to be cleared first, or describe would return the file's own text as
        // the description.
        standFor(node, describe(node));
    }

    PreparedModel prepared;
    checkEncoding(model.graph());
    // Has to outlive all steps below that make names, and is built from the parsed graph so that
    // new names cannot clash with the file's.
    const NameSource names(model.graph());
    spellOutConstantValues(*model.mutable_graph());
    sortNodes(*model.mutable_graph());
    detachBoundaries(*model.mutable_graph(), prepared);
    castConstants(*model.mutable_graph());
    // No shapes are known yet, so a Shape node folds here only if its operand is a constant.
    // settleShapes folds again with the inferred shapes.
    foldIntegers(*model.mutable_graph(), {});
    foldLayouts(*model.mutable_graph());
    Names computed = checkOperators(model.graph());
    takeSoleOperands(*model.mutable_graph());
    giveZerosTheirSign(*model.mutable_graph(), computed);
    restateCasts(*model.mutable_graph(), computed);
    adaptToChecker(model, prepared.inputs);
    Shapes shapes = settleShapes(model);
    takeInferredShapes(model.graph(), prepared.outputs);
    convertWeights(*model.mutable_graph(), computed);
    adaptToImporter(model, shapes);
    restateMiscomputed(model, shapes, computed);
    keepNaN(*model.mutable_graph(), prepared.inputs, shapes, computed);
    spellOutSignedProducts(*model.mutable_graph(), shapes, computed);
    restateArithmetic(*model.mutable_graph(), shapes, computed);
    spellOutBroadcasts(*model.mutable_graph(), shapes, computed);
    passCastsOn(*model.mutable_graph(), computed);
    dropUnread(*model.mutable_graph(), prepared.inputs);
    liftConstants(*model.mutable_graph());

    // One computed name without a shape makes this false; with no computed names it is true.
    prepared.hasKnownSize = std::ranges::all_of(
        computed, [&](const std::string& name) { return shapes.contains(name); });
    prepared.bytes = model.SerializeAsString();
    prepared.nodes = nodesOf(model.graph());
    prepared.shapes = shapes;
    return prepared;
}

// Gathers the names of nodes, operands, outputs, graph values and initializers into one set, so a
// new name is unused in all these roles. The source active before is remembered, which lets
// sources nest.
NameSource::NameSource(const onnx::GraphProto& graph) : mFormer(gNameSource) {
    for (const onnx::NodeProto& node : graph.node()) {
        mTaken.insert(node.name());
        mTaken.insert(node.input().begin(), node.input().end());
        mTaken.insert(node.output().begin(), node.output().end());
    }
    for (const auto* infos : {&graph.input(), &graph.output(), &graph.value_info()}) {
        for (const onnx::ValueInfoProto& info : *infos) {
            mTaken.insert(info.name());
        }
    }
    for (const onnx::TensorProto& tensor : graph.initializer()) {
        mTaken.insert(tensor.name());
    }
    // Comes last, so a constructor that throws leaves no pointer to a dead object behind.
    gNameSource = this;
}

NameSource::~NameSource() {
    // Restores the outer source, which is right only if sources end in reverse order on the thread
    // that made them.
    gNameSource = mFormer;
}

// Counts on until a name is free and reserves it at once. After a count of 6, the purpose
// "restated" gives "7 (restated)", or "8 (restated)" if that is taken.
std::string NameSource::make(std::string_view purpose) {
    std::string name;
    do {
        name = std::to_string(++mCount) + " (" + std::string(purpose) + ")";
    } while (!take(name));
    return name;
}

// Returns false if the name was in use already.
bool NameSource::take(const std::string& name) {
    return mTaken.insert(name).second;
}

NameSource& NameSource::current() {
    if (!gNameSource) {
        throw std::logic_error("a step of the preparation ran outside prepareModel");
    }
    return *gNameSource;
}

// Keeps pointers into the graph, not copies, so the graph has to outlive this object. Erasing a
// tensor, or the attribute that holds it, leaves its entry dangling.
Constants::Constants(const onnx::GraphProto& graph) {
    for (const onnx::TensorProto& tensor : graph.initializer()) {
        mTensors[tensor.name()] = &tensor;
    }
    for (const onnx::NodeProto& node : graph.node()) {
        add(node);
    }
}

// Enters only Constants with a tensor in their value attribute. Other forms, such as value_int,
// are passed over and look computed to find.
void Constants::add(const onnx::NodeProto& node) {
    const auto* value = node.op_type() == "Constant" ? findAttribute(node, "value") : nullptr;
    if (value && value->has_t()) {
        mTensors[node.output(0)] = &value->t();
    }
}

const onnx::TensorProto* Constants::find(const std::string& name) const {
    const auto found = mTensors.find(name);
    return found == mTensors.end() ? nullptr : found->second;
}

// Reads a constant of exactly one element, whatever its rank. The code after each refuse relies on
// that call not returning.
double Constants::scalar(const onnx::NodeProto& node, int operand) const {
    const onnx::TensorProto* t = hasOperand(node, operand) ? find(node.input(operand)) : nullptr;
    if (!t) {
        refuse(describeOperand(node, operand), " is computed; the runtime takes a constant there");
    }
    if (elementCount(*t) != 1) {
        refuse(describeOperand(node, operand), " has the shape ", listText(t->dims()),
               "; the runtime takes one number there");
    }
    switch (t->data_type()) {
        case onnx::TensorProto::FLOAT: return firstElement<float>(*t, t->float_data());
        case onnx::TensorProto::INT8: return firstElement<int8_t>(*t, t->int32_data());
        case onnx::TensorProto::UINT8: return firstElement<uint8_t>(*t, t->int32_data());
        case onnx::TensorProto::INT16: return firstElement<int16_t>(*t, t->int32_data());
        case onnx::TensorProto::UINT16: return firstElement<uint16_t>(*t, t->int32_data());
        // Any byte other than zero counts as 1.
        case onnx::TensorProto::BOOL: return firstElement<uint8_t>(*t, t->int32_data()) != 0;
        default:
            refuse(describeOperand(node, operand), " is of type ", typeName(t->data_type()),
                   "; the runtime reads a number there of type FLOAT or of an integer type of 8 or "
                   "16 bits");
    }
}

// Unlike scalar, this does not test whether the operand exists, so the caller must have made sure
// of it.
Dims Constants::list(const onnx::NodeProto& node, int operand) const {
    const onnx::TensorProto* tensor = find(node.input(operand));
    if (!tensor) {
        refuse(describeOperand(node, operand),
               " is computed; the runtime takes a constant list there");
    }
    if (tensor->data_type() != onnx::TensorProto::INT64 || elementCount(*tensor) == 0) {
        refuse(describeOperand(node, operand), " is ",
               elementCount(*tensor) == 0 ? "empty" : "of type " + typeName(tensor->data_type()),
               "; the runtime takes a list of INT64 there");
    }
    return integersOf(*tensor);
}

// Nothing means that the exponents are computed and not known before the model runs.
std::optional<std::vector<float>> exponentsOf(const onnx::NodeProto& pow,
                                              const Constants& constants) {
    const onnx::TensorProto* exponents =
        hasOperand(pow, 1) ? constants.find(pow.input(1)) : nullptr;
    if (!exponents) {
        return std::nullopt;
    }
    // Casting first leaves one type to read, whatever the type of the exponents. The copy below
    // takes the result from raw_data.
    const onnx::TensorProto real =
        castTensor(*exponents, onnx::TensorProto::FLOAT, describeOperand(pow, 1));
    std::vector<float> values(real.raw_data().size() / sizeof(float));
    std::memcpy(values.data(), real.raw_data().data(), values.size() * sizeof(float));
    return values;
}

// Errs on the side of true: computed exponents count as possibly below the bound. An empty
// constant list gives false.
bool mayHaveExponentBelow(const onnx::NodeProto& pow, const Constants& constants, float bound) {
    const std::optional<std::vector<float>> exponents = exponentsOf(pow, constants);
    return !exponents || std::ranges::any_of(*exponents, [&](float e) {
        return !(e >= bound);  // NaN too
    });
}

bool isArithmetic(const std::string& op) {
    return op == "Add" || op == "Sub" || op == "Mul" || op == "Div" || op == "Max" || op == "Min" ||
           op == "Sum";
}

// Puts ones in front, as broadcasting does: [3,4] with rank 4 becomes [1,1,3,4]. The minimum keeps
// the unsigned difference from wrapping, so longer dims come back unchanged.
Dims withRank(Dims dims, size_t rank) {
    dims.insert(dims.begin(), rank - std::min(rank, dims.size()), 1);
    return dims;
}

// The first description stays; later calls for the same node change nothing.
void standFor(onnx::NodeProto& node, const std::string& description) {
    if (node.doc_string().empty()) {
        node.set_doc_string(description);
    }
}

std::string describe(const onnx::NodeProto& node) {
    if (!node.doc_string().empty()) {
        return node.doc_string();
    }
    // A node without a name is called by its first output, as in "Conv node 'y'".
    const bool useOutput = node.name().empty() && node.output_size() > 0;
    return node.op_type() + " node '" + (useOutput ? node.output(0) : node.name()) + "'";
}

std::string describeOperand(const onnx::NodeProto& node, int operand) {
    std::string text = "operand " + std::to_string(operand);
    const auto* schema = onnx::OpSchemaRegistry::Schema(node.op_type(), node.domain());
    // Unknown operators have no schema. A variadic input is listed once, so the second operand of
    // a Concat is given by number alone, while operand 1 of a Conv reads "operand 1 ('W')".
    if (schema && operand < std::ssize(schema->inputs())) {
        text += " ('" + schema->inputs()[operand].GetName() + "')";
    }
    return text + " of " + describe(node);
}

std::string listText(std::span<const int64_t> values) {
    std::string text = "[";
    for (const int64_t value : values) {
        text.append(text.size() > 1 ? "," : "").append(std::to_string(value));
    }
    return text + "]";
}

std::string numberText(float value) {
    char text[32];
    // to_chars writes the shortest text that reads back as the same float, such as 0.1, and adds
    // no terminator, so its end pointer is needed.
    const auto end = std::to_chars(std::begin(text), std::end(text), value).ptr;
    return {std::begin(text), end};
}

int64_t elementCount(const onnx::TensorProto& tensor) {
    return elementCount(std::span(tensor.dims().data(), tensor.dims_size()));
}

// Gives 1 for a scalar and 0 where a dimension is zero. A negative dimension or too large a count
// gives kMaxElements + 1, so callers can compare the result without handling overflow themselves.
int64_t elementCount(std::span<const int64_t> dims) {
    int64_t count = 1;
    for (const int64_t dim : dims) {
        if (dim < 0 || dim > kMaxElements || count * dim > kMaxElements) {
            return kMaxElements + 1;
        }
        count *= dim;
    }
    return count;
}

// Refuses the model where elementCount would return its capped value, because the message needs
// the real number.
int64_t spelledOutCount(std::span<const int64_t> dims, std::string_view what) {
    int64_t count = 1;
    bool isOverflow = false;
    for (const int64_t dim : dims) {
        // Once set, the flag stops further multiplication, so a later zero cannot hide an
        // overflow.
        isOverflow = isOverflow || dim < 0 || __builtin_mul_overflow(count, dim, &count);
    }
    if (isOverflow || count > kMaxElements) {
        refuse(what, " would hold ", isOverflow ? "more than 2^63" : std::to_string(count),
               " elements; the runtime takes ", kTensorLimits);
    }
    return count;
}

// Returns a view into the tensor, valid only while the tensor lives and its data is unchanged.
std::string_view floatBytes(const onnx::TensorProto& tensor) {
    if (tensor.float_data().empty()) {
        return tensor.raw_data();
    }
    return {reinterpret_cast<const char*>(tensor.float_data().data()),
            tensor.float_data_size() * sizeof(float)};
}

Dims integersOf(const onnx::TensorProto& tensor) {
    Dims integers(tensor.int64_data().begin(), tensor.int64_data().end());
    // With raw data the list is empty so far, and this makes room for the bytes copied next. They
    // must not exceed 8 per element; prepareModel runs checkEncoding before any step gets here.
    // With int64_data filled, raw_data is empty and nothing is copied.
    integers.resize(elementCount(tensor));
    std::ranges::copy(tensor.raw_data(), reinterpret_cast<char*>(integers.data()));
    return integers;
}

// Copies the numbers as they lie in memory. ONNX defines raw data as little-endian, so this needs
// a host of that byte order.
std::string bytesOf(const Dims& integers) {
    const auto* first = reinterpret_cast<const char*>(integers.data());
    return {first, first + integers.size() * sizeof(int64_t)};
}

// The bytes have to match the type and dims, which is not checked here. Returns the new name, for
// use as an operand.
std::string addInitializer(onnx::GraphProto& graph, onnx::TensorProto::DataType type,
                           const Dims& dims, std::string bytes) {
    onnx::TensorProto& tensor = *graph.add_initializer();
    tensor.set_name(newName("added weights"));
    tensor.set_data_type(type);
    tensor.mutable_dims()->Add(dims.begin(), dims.end());
    tensor.set_raw_data(std::move(bytes));
    return tensor.name();
}

std::string NodeAdder::add(std::string_view op, const std::vector<std::string>& operands,
                           const Dims* dims) {
    std::string name = appendNode(mGraph, op, operands, "restated").output(0);
    note(name, dims);
    return name;
}

// A null dims records the name as computed but adds no shape for it.
void NodeAdder::note(const std::string& name, const Dims* dims) {
    mComputed.insert(name);
    if (dims) {
        mShapes[name] = *dims;
    }
}

std::string NodeAdder::reshape(const std::string& value, const Dims& dims) {
    return add("Reshape", {value, addIntegers(mGraph, dims)}, &dims);
}

// Reuses the node and its output, so its readers stay as they are. The doc string is kept too, so
// messages still name the original node. The value must not refer to one of the node's own inputs,
// which are cleared before it is read.
void NodeAdder::turnIntoReshape(onnx::NodeProto& node, const std::string& value, const Dims& dims) {
    node.clear_name();
    node.clear_attribute();
    node.clear_input();
    node.add_input(value);
    if (dims.empty()) {
        // OpenCV reshapes to no axes at all only by a reduction.
        node.set_op_type("ReduceSum");
        // Without axes, ReduceSum sums over all of them, and keepdims 0 leaves none. The sum of
        // the single element is that element.
        setAttribute(node, "keepdims", onnx::AttributeProto::INT).set_i(0);
        return;
    }
    node.set_op_type("Reshape");
    node.add_input(addIntegers(mGraph, dims));
}

// Null means unknown, whereas a scalar gives a pointer to empty dims. The pointer refers into
// mShapes.
const Dims* NodeAdder::dimsOf(const std::string& name) const {
    const auto found = mShapes.find(name);
    return found == mShapes.end() ? nullptr : &found->second;
}

std::string addScalar(onnx::GraphProto& graph, float value) {
    return addInitializer(graph, onnx::TensorProto::FLOAT, {},
                          std::string(reinterpret_cast<const char*>(&value), sizeof value));
}

std::string addIntegers(onnx::GraphProto& graph, const Dims& values) {
    return addInitializer(graph, onnx::TensorProto::INT64, {std::ssize(values)}, bytesOf(values));
}

// The node goes to the end of the list, wherever its readers stand. Growing the list may
// invalidate iterators over it, while references to its nodes stay valid.
onnx::NodeProto& appendNode(onnx::GraphProto& graph, std::string_view op,
                            const std::vector<std::string>& operands, std::string_view purpose) {
    onnx::NodeProto& node = *graph.add_node();
    node.set_op_type(std::string(op));
    node.mutable_input()->Add(operands.begin(), operands.end());
    node.add_output(newName(purpose));
    return node;
}

const onnx::AttributeProto* findAttribute(const onnx::NodeProto& node, std::string_view name) {
    for (const onnx::AttributeProto& attribute : node.attribute()) {
        if (attribute.name() == name) {
            return &attribute;
        }
    }
    return nullptr;
}

// The default stands in only for a missing attribute. One that is there with another type reads as
// 0.
int64_t intAttribute(const onnx::NodeProto& node, std::string_view name, int64_t otherwise) {
    const onnx::AttributeProto* attribute = findAttribute(node, name);
    return attribute ? attribute->i() : otherwise;
}

std::string textAttribute(const onnx::NodeProto& node, std::string_view name,
                          const char* otherwise) {
    const onnx::AttributeProto* attribute = findAttribute(node, name);
    return attribute ? attribute->s() : otherwise;
}

// The default also serves for a list that is too short: index 1 of [2] gives it.
int64_t listAttribute(const onnx::NodeProto& node, std::string_view name, int index,
                      int64_t otherwise) {
    const onnx::AttributeProto* attribute = findAttribute(node, name);
    return attribute && index < attribute->ints_size() ? attribute->ints(index) : otherwise;
}

void setList(onnx::NodeProto& node, const std::string& name, std::span<const int64_t> values) {
    setAttribute(node, name, onnx::AttributeProto::INTS)
        .mutable_ints()
        ->Add(values.begin(), values.end());
}

void eraseAttribute(onnx::NodeProto& node, std::string_view name) {
    eraseIf(*node.mutable_attribute(), [&](const auto& a) { return a.name() == name; });
}

// Erases any attribute of that name first, so the name stays unique. This ends pointers that
// findAttribute gave for it, and the caller has to fill in the value.
onnx::AttributeProto& setAttribute(onnx::NodeProto& node, const std::string& name,
                                   onnx::AttributeProto::AttributeType type) {
    eraseAttribute(node, name);
    onnx::AttributeProto& attribute = *node.add_attribute();
    attribute.set_name(name);
    attribute.set_type(type);
    return attribute;
}

// The ONNX domain may be written as an empty name or as ai.onnx; the first match decides.
int64_t opsetOf(const onnx::ModelProto& model) {
    for (const onnx::OperatorSetIdProto& opset : model.opset_import()) {
        if (opset.domain().empty() || opset.domain() == "ai.onnx") {
            return opset.version();
        }
    }
    return 0;
}

}  // namespace pokt
