#include "qel/xml_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include <pugixml.hpp>

#include "olmu_log.h"
#include "qel/parse_number.h"

namespace qel {
namespace {

constexpr off_t kMaxFileSize = 16 << 20;
constexpr const char* kWhiteSpace = " \t\r\n";

void logFailure(const char* path, const std::string& reason) {
    constexpr int kError = 6;
    qelAndroidLogPrint(kError, "QEL_XML", "%s: %s", path, reason.c_str());
}

/// Opens without waiting: a plain open of a FIFO blocks until somebody writes to it.
FILE* openAtOnce(const char* path) {
    const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    FILE* file = descriptor < 0 ? nullptr : fdopen(descriptor, "rb");
    if (descriptor >= 0 && !file) {
        close(descriptor);
    }
    return file;
}

std::optional<std::string> readFile(const char* path) {
    const std::unique_ptr<FILE, int (*)(FILE*)> file(openAtOnce(path), std::fclose);
    struct stat status = {};
    if (!file || fstat(fileno(file.get()), &status) != 0) {
        logFailure(path, "cannot open the file");
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode) || status.st_size > kMaxFileSize) {
        logFailure(path, "not a regular file of at most 16 MiB");
        return std::nullopt;
    }
    std::string content(status.st_size, '\0');
    content.resize(std::fread(content.data(), 1, content.size(), file.get()));
    return content;
}

bool isElement(pugi::xml_node node) {
    return node.type() == pugi::node_element;
}

/// Gathers each element's text, which comments may have cut into pieces, in its first piece.
struct TextJoiner : pugi::xml_tree_walker {
    bool for_each(pugi::xml_node& node) override {
        if (!isElement(node) || !node.text()) {
            return true;
        }
        std::string text;
        for (const pugi::xml_node child : node.children()) {
            text += isElement(child) ? "" : child.value();
        }
        text.erase(text.find_last_not_of(kWhiteSpace) + 1);
        text.erase(0, text.find_first_not_of(kWhiteSpace));
        return node.text().set(text.c_str());
    }
};

/// Returns what is wrong with the content, or an empty text.
std::string parse(const std::string& content, pugi::xml_document& document) {
    const pugi::xml_parse_result result = document.load_buffer(
        content.data(), content.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    if (!result) {
        const auto head = std::string_view(content).substr(0, result.offset);
        const auto line = std::ranges::count(head, '\n') + 1;
        return "line " + std::to_string(line) + ": " + result.description();
    }
    if (std::count_if(document.begin(), document.end(), isElement) > 1) {
        return "more than one root element";
    }
    TextJoiner joiner;
    return document.traverse(joiner) ? "" : "out of memory";
}

const XmlNode* toHandle(pugi::xml_node node) {
    return reinterpret_cast<const XmlNode*>(node.internal_object());
}

pugi::xml_node fromHandle(const XmlNode* node) {
    return pugi::xml_node(reinterpret_cast<pugi::xml_node_struct*>(const_cast<XmlNode*>(node)));
}

}  // namespace

struct XmlReader::Document {
    pugi::xml_document tree;
};

XmlReader::XmlReader() : mDocument(std::make_unique<Document>()) {}

XmlReader::~XmlReader() = default;

const XmlNode* XmlReader::load(const char* path) {
    const std::optional<std::string> content = readFile(path);
    if (!content) {
        return nullptr;
    }
    if (const std::string fault = parse(*content, mDocument->tree); !fault.empty()) {
        logFailure(path, fault);
        return nullptr;
    }
    return toHandle(mDocument->tree.document_element());
}

const XmlNode* XmlReader::getNode(const XmlNode* node, const char* name) {
    return toHandle(fromHandle(node).child(name));
}

const XmlNode* XmlReader::getNextSiblingNode(const XmlNode* node, const char* name) {
    return toHandle(fromHandle(node).next_sibling(name));
}

const char* XmlReader::getStringAttribute(const XmlNode* node, const char* name,
                                          const char* fallback) {
    const pugi::xml_attribute attribute = fromHandle(node).attribute(name);
    return attribute ? attribute.value() : fallback;
}

int32_t XmlReader::getIntAttribute(const XmlNode* node, const char* name, int32_t fallback) {
    return parseNumber<int32_t>(getStringAttribute(node, name, "")).value_or(fallback);
}

float XmlReader::getFloatAttribute(const XmlNode* node, const char* name, float fallback) {
    return parseNumber<float>(getStringAttribute(node, name, "")).value_or(fallback);
}

const char* XmlReader::getStringSubData(const XmlNode* node, const char* name,
                                        const char* fallback) {
    const char* text = fromHandle(node).child(name).text().get();
    return *text != '\0' ? text : fallback;
}

int32_t XmlReader::getIntSubData(const XmlNode* node, const char* name, int32_t fallback) {
    return parseNumber<int32_t>(getStringSubData(node, name, "")).value_or(fallback);
}

float XmlReader::getFloatSubData(const XmlNode* node, const char* name, float fallback) {
    return parseNumber<float>(getStringSubData(node, name, "")).value_or(fallback);
}

}  // namespace qel
