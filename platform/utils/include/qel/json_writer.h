#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "qel/export.h"

namespace qel {

/// Builds a JSON document whose members keep the order in which they were added. The document is
/// valid whatever it is given: bytes that are not UTF-8 become U+FFFD, NaN and infinity null.
class QEL_API JsonWriter {
public:
    /// A JSON object. It lives as long as its writer.
    struct Node;

    JsonWriter();
    ~JsonWriter();

    Node* root();

    /// The object `name` under `parent`, made if it is not there. Null for a null parent.
    static Node* newNode(Node* parent, const std::string& name);

    // A key that is set again keeps its place and takes the new value. Each returns 0, or -1 for a
    // null node or array.
    static int setStringSubNode(Node* node, const std::string& key, const std::string& value);
    static int setIntSubNode(Node* node, const std::string& key, int32_t value);
    static int setLongSubNode(Node* node, const std::string& key, int64_t value);
    static int setFloatSubNode(Node* node, const std::string& key, float value);
    static int setIntSubArray(Node* node, const std::string& key, const int32_t* values,
                              size_t count);
    static int setFloatSubArray(Node* node, const std::string& key, const float* values,
                                size_t count);

    /// Replaces the file with the document. Returns 0, or -1 when it cannot be written.
    int dump(const std::string& path) const;

private:
    std::unique_ptr<Node> mRoot;
};

}  // namespace qel
