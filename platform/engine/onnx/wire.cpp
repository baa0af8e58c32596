// Parsing a file may take far more memory than the file: a whole number of one byte becomes eight,
// and a node of two bytes an object of hundreds. The file's encoding is therefore read once
// without keeping anything, to tell its lists against the limits and its parsed size against its
// own, before the parser allocates it.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include <google/protobuf/descriptor.h>

#include "graph.h"

namespace pokt {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

// What the parser allocates, roughly, beyond the bytes of a string or the numbers of a list.
constexpr double kMessageBytes = 256;
constexpr double kStringBytes = 40;
constexpr double kUnknownFieldBytes = 24;
// Protobuf's own limit on nested messages.
constexpr int kMaxDepth = 100;
// More than any message of ONNX has.
constexpr int kMaxFields = 64;
// Beyond what the weights take: a graph of as many nodes as the runtime takes, with their names
// and attributes.
constexpr double kParseAllowance = 256.0 * (1 << 20);
constexpr double kMaxParseMultiple = 2;

enum WireType { kVarint = 0, kFixed64 = 1, kLength = 2, kFixed32 = 5 };

class WireReader {
public:
    explicit WireReader(std::string_view bytes) : mRest(bytes) {}

    bool isAtEnd() const { return mRest.empty(); }

    std::optional<uint64_t> varint() {
        uint64_t value = 0;
        for (int shift = 0; shift < 64 && !mRest.empty(); shift += 7) {
            const auto byte = static_cast<uint8_t>(mRest.front());
            mRest.remove_prefix(1);
            value |= uint64_t{byte & 0x7fu} << shift;
            if (byte < 0x80) {
                return value;
            }
        }
        return {};
    }

    std::optional<std::string_view> take(uint64_t size) {
        if (size > mRest.size()) {
            return {};
        }
        const std::string_view taken = mRest.substr(0, size);
        mRest.remove_prefix(size);
        return taken;
    }

private:
    std::string_view mRest;
};

/// A list beyond the limits, and the names of the messages around it as the walk leaves them.
struct LongList {
    std::string field;
    int64_t count = 0;
    std::string attribute;
    std::string tensor;
    std::string node;

    /// "'value_ints' of Constant node 'c'", "the list 'int64_data' of the weights 'w'".
    std::string subject() const {
        if (!attribute.empty() && tensor.empty() && !node.empty()) {
            return "'" + attribute + "' of " + node;
        }
        const std::string list = "the list '" + field + "' of ";
        if (!tensor.empty()) {
            return list + "the weights '" + tensor + "'";
        }
        return list + (!node.empty() ? (attribute.empty() ? "" : "the value of ") + node
                                     : std::string("the file"));
    }
};

/// The names that a message gives itself, wherever they stand in its encoding.
struct OwnNames {
    std::string name;
    std::string opType;
    std::string firstOutput;
};

class WireWalk {
public:
    /// Stops where the parsed form would take more than `allowed` bytes.
    explicit WireWalk(double allowed) : mAllowed(allowed) {}

    /// False where the encoding is broken, which the parser then refuses.
    bool walk(const Descriptor& type, std::string_view bytes, int depth) {
        if (depth > kMaxDepth) {
            return false;
        }
        std::array<int64_t, kMaxFields> counts{};  // of the entries of each list
        OwnNames names;
        WireReader reader(bytes);
        // Once a list is too long, the walk goes on only to read the names around it.
        while (!reader.isAtEnd() && (mMemory <= mAllowed || mLongList)) {
            const std::optional<uint64_t> tag = reader.varint();
            if (!tag || (*tag >> 3) == 0) {
                return false;
            }
            const int wireType = static_cast<int>(*tag & 7);
            const FieldDescriptor* field = type.FindFieldByNumber(static_cast<int>(*tag >> 3));
            if (field && !isExpected(*field, wireType)) {
                field = nullptr;  // the parser keeps it as an unknown field
            }
            const std::optional<int64_t> count = walkField(field, wireType, reader, depth, names);
            if (!count) {
                return false;
            }
            if (field && field->is_repeated() && field->index() < kMaxFields && !mLongList &&
                (counts[field->index()] += *count) > kMaxElements) {
                mLongList = LongList{field->name(), counts[field->index()]};
                mUnnamedDepth = depth;
            }
        }
        if (mLongList && depth <= mUnnamedDepth) {
            nameLongList(type, names);
            mUnnamedDepth = depth - 1;
        }
        return true;
    }

    double memory() const { return mMemory; }
    const std::optional<LongList>& longList() const { return mLongList; }

private:
    /// The entries that the field adds to its list; none where the encoding is broken.
    std::optional<int64_t> walkField(const FieldDescriptor* field, int wireType, WireReader& reader,
                                     int depth, OwnNames& names) {
        const double numberBytes = field && field->is_repeated() ? numberSize(*field) : 0;
        switch (wireType) {
            case kVarint:
                mMemory += field ? numberBytes : kUnknownFieldBytes;
                return reader.varint() ? std::optional<int64_t>(1) : std::nullopt;
            case kFixed64:
            case kFixed32:
                mMemory += field ? numberBytes : kUnknownFieldBytes;
                return reader.take(wireType == kFixed64 ? 8 : 4) ? std::optional<int64_t>(1)
                                                                 : std::nullopt;
            case kLength: break;
            default: return {};  // groups, which ONNX does not use
        }
        const std::optional<uint64_t> size = reader.varint();
        const std::optional<std::string_view> payload = size ? reader.take(*size) : std::nullopt;
        if (!payload) {
            return {};
        }
        if (!field) {
            mMemory += kUnknownFieldBytes + static_cast<double>(payload->size());
            return 1;
        }
        if (field->type() == FieldDescriptor::TYPE_MESSAGE) {
            mMemory += kMessageBytes;
            if (mLongList) {
                return 1;
            }
            return walk(*field->message_type(), *payload, depth + 1) ? std::optional<int64_t>(1)
                                                                     : std::nullopt;
        }
        if (field->type() == FieldDescriptor::TYPE_STRING ||
            field->type() == FieldDescriptor::TYPE_BYTES) {
            mMemory += kStringBytes + static_cast<double>(payload->size());
            keepName(*field, *payload, names);
            return 1;
        }
        const int64_t count = packedCount(*field, *payload);
        mMemory += static_cast<double>(count) * numberBytes;
        return count;
    }

    /// Whether the field may come in this encoding.
    static bool isExpected(const FieldDescriptor& field, int wireType) {
        using Type = FieldDescriptor::Type;
        const Type type = field.type();
        if (type == Type::TYPE_MESSAGE || type == Type::TYPE_STRING || type == Type::TYPE_BYTES) {
            return wireType == kLength;
        }
        if (wireType == kLength) {
            return field.is_repeated();  // packed
        }
        const bool is64 =
            type == Type::TYPE_FIXED64 || type == Type::TYPE_SFIXED64 || type == Type::TYPE_DOUBLE;
        const bool is32 =
            type == Type::TYPE_FIXED32 || type == Type::TYPE_SFIXED32 || type == Type::TYPE_FLOAT;
        return wireType == (is64 ? kFixed64 : is32 ? kFixed32 : kVarint);
    }

    static double numberSize(const FieldDescriptor& field) {
        switch (field.cpp_type()) {
            case FieldDescriptor::CPPTYPE_INT64:
            case FieldDescriptor::CPPTYPE_UINT64:
            case FieldDescriptor::CPPTYPE_DOUBLE: return 8;
            default: return 4;
        }
    }

    /// The numbers of a packed list: each varint ends in a byte below 0x80.
    static int64_t packedCount(const FieldDescriptor& field, std::string_view payload) {
        switch (field.type()) {
            case FieldDescriptor::TYPE_FIXED64:
            case FieldDescriptor::TYPE_SFIXED64:
            case FieldDescriptor::TYPE_DOUBLE: return std::ssize(payload) / 8;
            case FieldDescriptor::TYPE_FIXED32:
            case FieldDescriptor::TYPE_SFIXED32:
            case FieldDescriptor::TYPE_FLOAT: return std::ssize(payload) / 4;
            default:
                return std::ranges::count_if(
                    payload, [](char byte) { return static_cast<uint8_t>(byte) < 0x80; });
        }
    }

    static void keepName(const FieldDescriptor& field, std::string_view text, OwnNames& names) {
        if (field.name() == "name") {
            names.name = text;
        } else if (field.name() == "op_type") {
            names.opType = text;
        } else if (field.name() == "output" && names.firstOutput.empty()) {
            names.firstOutput = text;
        }
    }

    /// Each message around a long list names itself once it is read to its end.
    void nameLongList(const Descriptor& type, const OwnNames& names) {
        if (!mLongList) {
            return;
        }
        if (type.name() == "AttributeProto" && mLongList->attribute.empty()) {
            mLongList->attribute = names.name;
        } else if (type.name() == "TensorProto" && mLongList->tensor.empty()) {
            mLongList->tensor = names.name;
        } else if (type.name() == "NodeProto" && mLongList->node.empty()) {
            onnx::NodeProto node;
            node.set_op_type(names.opType);
            node.set_name(names.name);
            node.add_output(names.firstOutput);
            mLongList->node = describe(node);
        }
    }

    const double mAllowed;
    double mMemory = 0;
    std::optional<LongList> mLongList;
    int mUnnamedDepth = 0;  ///< of the innermost message around the long list yet to name itself
};

}  // namespace

void checkEncodedSizes(std::string_view bytes) {
    const double allowed = kMaxParseMultiple * static_cast<double>(bytes.size()) + kParseAllowance;
    WireWalk walk(allowed);
    if (!walk.walk(*onnx::ModelProto::descriptor(), bytes, 0)) {
        refuse("it is not an ONNX file, or it is damaged or cut short");
    }
    if (const std::optional<LongList>& list = walk.longList()) {
        refuse(list->subject(), " holds ", std::to_string(list->count),
               " entries; the runtime takes ", kTensorLimits);
    }
    if (walk.memory() > allowed) {
        refuse("reading it would take more than ",
               std::to_string(std::llround(allowed / (1 << 20))),
               " MiB, twice its size and 256 MiB; the runtime takes weights stored as raw data, "
               "and lists and names of a network's size");
    }
}

}  // namespace pokt
