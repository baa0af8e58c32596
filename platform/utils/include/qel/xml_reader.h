#pragma once

#include <cstdint>
#include <memory>

#include "qel/export.h"

namespace qel {

/// An element of a loaded document.
struct XmlNode;

/// Reads one XML file. Elements and texts stay valid until the reader dies or loads another file.
///
/// A null element is taken as one without attributes and children. A getter gives `fallback` for
/// what is absent, for a child element without text, and for a text that is no number. Comments
/// inside an element's text and white space around it are dropped. A document type is skipped, so
/// no entity that it declares is ever read or expanded.
class QEL_API XmlReader {
public:
    XmlReader();
    ~XmlReader();

    /// Returns the root element. Logs the reason and returns null unless the path names a regular
    /// file of at most 16 MiB that parses.
    const XmlNode* load(const char* path);

    /// The first child, or the next sibling, of that name; null when there is none.
    static const XmlNode* getNode(const XmlNode* node, const char* name);
    static const XmlNode* getNextSiblingNode(const XmlNode* node, const char* name);

    static const char* getStringAttribute(const XmlNode* node, const char* name,
                                          const char* fallback);
    static int32_t getIntAttribute(const XmlNode* node, const char* name, int32_t fallback);
    static float getFloatAttribute(const XmlNode* node, const char* name, float fallback);

    /// The text of the first child of that name.
    static const char* getStringSubData(const XmlNode* node, const char* name,
                                        const char* fallback);
    static int32_t getIntSubData(const XmlNode* node, const char* name, int32_t fallback);
    static float getFloatSubData(const XmlNode* node, const char* name, float fallback);

private:
    struct Document;
    std::unique_ptr<Document> mDocument;
};

}  // namespace qel
