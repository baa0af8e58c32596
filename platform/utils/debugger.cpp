#include "qel/debugger.h"

#include <algorithm>
#include <cctype>

#include "olmu_log.h"
#include "qel/file_ops.h"
#include "qel/pixel_format.h"
#include "qel/property.h"

namespace qel {
namespace {

std::string lowerCase(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string packPlanes(const VImage& image, const PixelFormat& format) {
    std::string bytes;
    for (int plane = 0; plane < format.planeNum; ++plane) {
        const char* first = reinterpret_cast<const char*>(image.data[plane]);
        for (int64_t y = 0; y < format.rowCount(plane, image.height); ++y) {
            bytes.append(first + y * image.stride[plane], format.rowBytes(image.width));
        }
    }
    return bytes;
}

}  // namespace

void Debugger::setLogLevel(int level, const std::string& property) {
    logLevel = getIntProperty(property, level);
}

void Debugger::setDumpEnable(const std::string& property) {
    dumpLevel = getIntProperty(property, 0);
}

void Debugger::setDumpPath(const std::string& path) {
    dumpPath = path;
}

void Debugger::setDumpFilePrefix(const std::string& prefix) {
    dumpPrefix = prefix;
}

int Debugger::printLog(int priority, const char* tag, const char* text) const {
    return qelAndroidLogPrint(priority, tag, "%s", text);
}

std::string Debugger::dumpImage(const std::string& name, const VImage& image, bool append) const {
    if (dumpLevel == 0 || dumpPath.empty()) {
        return {};
    }
    const PixelFormat format = pixelFormat(image.format);
    if (format.planeNum == 0 || !isWellFormed(image)) {
        return {};
    }
    const std::string path = dumpPath + "/" + dumpPrefix + "_" + name + "_" +
                             std::to_string(image.width) + "x" + std::to_string(image.height) +
                             "." + lowerCase(format.name);
    const std::string bytes = packPlanes(image, format);
    return FileOps::write(path, bytes.data(), bytes.size(), append) == 0 ? path : std::string();
}

std::string Debugger::dumpImage(const std::string& name, const VImageF& image, bool append) const {
    return dumpImage(name, VImage::fromApiImage(image), append);
}

}  // namespace qel
