#pragma once

// Small tools for taking values out of XML elements and their texts.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel/parse_number.h"
#include "qel/xml_reader.h"

namespace zarn {

using qel::XmlNode;
using qel::XmlReader;

/// The first `limit` children of that name, in document order.
std::vector<const XmlNode*> children(const XmlNode* node, const char* name,
                                     size_t limit = SIZE_MAX);

/// Sets `value` from the text of the child `key`. Without one it keeps its value, the default.
void readKey(const XmlNode* node, const char* key, int32_t& value);
void readKey(const XmlNode* node, const char* key, float& value);

/// `path` itself when it is absolute, else `path` below `basePath`.
std::string resolvePath(const std::string& basePath, const char* path);

/// Stores as much of the text as fits.
template <size_t N>
void copyText(char (&dst)[N], std::string_view text) {
    dst[text.copy(dst, N - 1)] = '\0';
}

constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

/// Fills `numbers` from the front with one number for each run of characters that pass `belongs`;
/// a run that is no number counts as 0. Returns how many it stored.
template <typename T>
int scanNumbers(std::string_view text, bool (*belongs)(char), std::span<T> numbers) {
    int count = 0;
    auto start = std::ranges::find_if(text, belongs);
    while (start != text.end() && count < std::ssize(numbers)) {
        const auto end = std::find_if_not(start, text.end(), belongs);
        numbers[count++] = qel::parseNumber<T>(std::string(start, end).c_str()).value_or(0);
        start = std::find_if(end, text.end(), belongs);
    }
    return count;
}

}  // namespace zarn
