/*
 * Implements the stateless helpers with which the section parsers list child elements, read keys
 * with defaults and build paths.
 */
#include "core/config/xml_values.h"

namespace zarn {

std::vector<const XmlNode*> children(const XmlNode* node, const char* name, size_t limit) {
    std::vector<const XmlNode*> found;
    // The limit is tested before each addition, so a limit of 0 gives an empty list.
    for (const XmlNode* child = XmlReader::getNode(node, name); child && found.size() < limit;
         child = XmlReader::getNextSiblingNode(child, name)) {
        found.push_back(child);
    }
    return found;
}

void readKey(const XmlNode* node, const char* key, int32_t& value) {
    value = XmlReader::getIntSubData(node, key, value);
}

void readKey(const XmlNode* node, const char* key, float& value) {
    value = XmlReader::getFloatSubData(node, key, value);
}

std::string resolvePath(const std::string& basePath, const char* path) {
    // With base "/data/cfg", "m/a.bin" becomes "/data/cfg/m/a.bin". `path` must not be null.
    return path[0] == '/' ? path : basePath + "/" + path;
}

}  // namespace zarn
