#include "qel/json_writer.h"

#include <algorithm>
#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "qel/file_ops.h"

namespace qel {

// nlohmann-json spells the keys and values, but the tree is ours: its ordered objects move their
// children as they grow, and its containers allocate in their destructors, which would end the
// process when memory has run out.
struct JsonWriter::Node {
    struct Member {
        std::string key;
        std::string text;  ///< the value as JSON; empty when the value is `child`
        std::unique_ptr<Node> child;
    };

    Member& operator[](const std::string& key) {
        const auto found = std::ranges::find(members, key, &Member::key);
        return found != members.end() ? *found : members.emplace_back(Member{key});
    }

    std::vector<Member> members;
};

namespace {

using Node = JsonWriter::Node;

/// With `float` as its number type it writes 0.1f as 0.1, not as 0.10000000149011612.
using Json =
    nlohmann::basic_json<std::map, std::vector, std::string, bool, int64_t, uint64_t, float>;

constexpr size_t kIndentWidth = 4;

template <typename T>
std::string toJson(const T& value) {
    return Json(value).dump(-1, ' ', false, Json::error_handler_t::replace);
}

int setText(Node* node, const std::string& key, std::string text) {
    if (!node) {
        return -1;
    }
    (*node)[key].text = std::move(text);
    return 0;
}

template <typename T>
int setArray(Node* node, const std::string& key, const T* values, size_t count) {
    if (!values && count > 0) {
        return -1;
    }
    std::string text = "[";
    for (size_t i = 0; i < count; ++i) {
        text += (i == 0 ? "" : ", ") + toJson(values[i]);
    }
    return setText(node, key, text + "]");
}

std::string render(const Node& node, size_t indent) {
    std::string text = "{";
    const char* separator = "\n";
    for (const Node::Member& member : node.members) {
        text += separator + std::string(indent + kIndentWidth, ' ') + toJson(member.key) + ": ";
        text += member.text.empty() ? render(*member.child, indent + kIndentWidth) : member.text;
        separator = ",\n";
    }
    return text + "\n" + std::string(indent, ' ') + "}";
}

}  // namespace

JsonWriter::JsonWriter() : mRoot(std::make_unique<Node>()) {}

JsonWriter::~JsonWriter() = default;

Node* JsonWriter::root() {
    return mRoot.get();
}

Node* JsonWriter::newNode(Node* parent, const std::string& name) {
    if (!parent) {
        return nullptr;
    }
    auto fresh = std::make_unique<Node>();  // first, so that no member is ever left without a value
    Node::Member& member = (*parent)[name];
    member.text.clear();
    if (!member.child) {
        member.child = std::move(fresh);
    }
    return member.child.get();
}

int JsonWriter::setStringSubNode(Node* node, const std::string& key, const std::string& value) {
    return setText(node, key, toJson(value));
}

int JsonWriter::setIntSubNode(Node* node, const std::string& key, int32_t value) {
    return setText(node, key, toJson(value));
}

int JsonWriter::setLongSubNode(Node* node, const std::string& key, int64_t value) {
    return setText(node, key, toJson(value));
}

int JsonWriter::setFloatSubNode(Node* node, const std::string& key, float value) {
    return setText(node, key, toJson(value));
}

int JsonWriter::setIntSubArray(Node* node, const std::string& key, const int32_t* values,
                               size_t count) {
    return setArray(node, key, values, count);
}

int JsonWriter::setFloatSubArray(Node* node, const std::string& key, const float* values,
                                 size_t count) {
    return setArray(node, key, values, count);
}

int JsonWriter::dump(const std::string& path) const {
    const std::string text = render(*mRoot, 0) + "\n";
    return FileOps::write(path, text.data(), text.size(), false);
}

}  // namespace qel
