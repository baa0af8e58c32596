#include "qel/property.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace qel {

int getIntProperty(const std::string& name, int fallback) {
    std::string variable = name;
    std::ranges::transform(variable, variable.begin(),
                           [](unsigned char c) { return c == '.' ? '_' : std::toupper(c); });
    const char* text = std::getenv(variable.c_str());
    if (!text) {
        return fallback;
    }
    int value = 0;
    const auto [rest, error] = std::from_chars(text, text + std::strlen(text), value);
    return error == std::errc() && *rest == '\0' ? value : fallback;
}

}  // namespace qel
